// A long burst of page calls through the real quillmere.exe under wine and the stand-in runtime:
// every promise is settled exactly once, in the order the calls were made, and none is lost
// between the runtime's event, the bridge, the dispatch queue and the script evaluation.
#include "desktop/tests/shell_process.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::testing
{
namespace
{
constexpr int callCount = 21000;

// Three kinds of call, taken in turn: a short address that resolves, a call with no argument
// that is rejected, and a long address with escapes that resolves. None is http or https, so
// nothing reaches the default browser.
struct CallKind
{
    std::string params;    // as the page's JSON.stringify writes them
    std::string rejection; // empty: resolved with null
};

const CallKind kinds[] = {
    {R"(["mailto:x@example.com"])", ""},
    {"[]", "function arguments mismatch"},
    {R"(["mailto:)" + std::string(1500, 'a') + R"(\u00e9\"\\\n"])", ""},
};

// One line of the stand-in's messages file: the message as a string, its backslashes doubled.
std::string messageLine(int id)
{
    const std::string message =
        "{\"id\":" + std::to_string(id) +
        ",\"method\":\"quillmereOpenExternal\",\"params\":" + kinds[id % 3].params + "}";
    std::string line = "s ";
    for (char c : message)
    {
        if (c == '\\')
            line += '\\';
        line += c;
    }
    return line;
}

std::string settleScript(int id)
{
    const std::string n = std::to_string(id);
    const std::string& rejection = kinds[id % 3].rejection;
    const std::string settle =
        rejection.empty() ? ".resolve(null)" : ".reject(\"" + rejection + "\")";
    return "ExecuteScript window._rpc[" + n + "]" + settle + "; window._rpc[" + n + "] = undefined";
}

TEST(ShellStress, EveryCallOfALongBurstIsSettledOnceInOrder)
{
    ShellOptions options;
    options.executable = hostPath(QUILLMERE_SHELL_WITH_STANDIN);
    for (int id = 1; id <= callCount; ++id)
        options.pageMessages.push_back(messageLine(id));
    // Counts the evaluations as the records grow, looking at each new line once.
    auto seen = std::make_shared<std::pair<std::size_t, std::size_t>>(0, 0);
    options.closeWhen = [seen](const std::vector<std::string>& records)
    {
        auto& [checked, scripts] = *seen;
        for (; checked < records.size(); ++checked)
            if (records[checked].rfind("ExecuteScript ", 0) == 0)
                ++scripts;
        return scripts >= static_cast<std::size_t>(callCount);
    };
    options.timeoutMs = 120000;
    const ShellRun run = runShell(options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.opened.empty());

    std::size_t delivered = 0;
    std::vector<const std::string*> scripts;
    for (const std::string& record : run.records)
    {
        ASSERT_NE(record.rfind("error ", 0), 0u) << record;
        ASSERT_NE(record.rfind("config-error ", 0), 0u) << record;
        if (record.rfind("deliver WebMessageReceived ", 0) == 0)
            ++delivered;
        else if (record.rfind("ExecuteScript ", 0) == 0)
            scripts.push_back(&record);
    }
    EXPECT_EQ(delivered, static_cast<std::size_t>(callCount));
    ASSERT_EQ(scripts.size(), static_cast<std::size_t>(callCount));
    for (int id = 1; id <= callCount; ++id)
        ASSERT_EQ(*scripts[static_cast<std::size_t>(id - 1)], settleScript(id)) << "call " << id;
}
} // namespace
} // namespace quillmere::testing

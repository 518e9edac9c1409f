// libFuzzer target for PageBridge::handleMessage: no input may crash or hang it, and every text
// that decodes queues exactly one task, which evaluates exactly one script without a NUL, and
// every other text gives a short one-line error. The quick way of decoding must agree with
// nlohmann's reader wherever it applies.
#include "bridge/page_bridge.hpp"
#include "core/text.hpp"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace quillmere;
using Json = nlohmann::json;

struct Harness
{
    std::mutex lock;
    std::deque<Task> tasks;
    std::vector<std::string> evaluated;
    PageBridge bridge{lock,
                      {[](std::string) {}, [this](std::string s) { evaluated.push_back(s); },
                       [this](Task task) { tasks.push_back(std::move(task)); }}};

    Harness()
    {
        // One of each parameter and result shape the bridge distinguishes.
        bridge.bind(
            "quillmereOpenExternal", [](std::string) {});
        bridge.bind(
            "echo", [](Json value) { return value; });
        bridge.bind(
            "numbers", [](std::int64_t a, std::uint8_t b, float c, Rest<double> rest)
            { return static_cast<double>(a) + b + c + static_cast<double>(rest.size()); });
        bridge.bind(
            "records", [](std::map<std::string, std::vector<std::optional<bool>>> value, Rest<Json>)
            { return std::pair(value.size(), Error()); });
        bridge.bind(
            "texts",
            [](Rest<std::string> texts) { return texts.empty() ? Error() : Error(texts.front()); });
        bridge.bind(
            "pair", [](std::string text) { return std::pair(text, text.size()); });
        bridge.bind("throws", [](int) -> int { throw std::runtime_error("thrown"); });
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    BridgeMessage message;
    const std::optional<std::string> error = decodeBridgeMessage(text, message);
    const bool decodable = !error.has_value();
    // A decoding error is logged: short, one line, and text whatever the input's bytes.
    if (error)
    {
        check(error->size() <= 1024);
        for (const char c : *error)
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        check(utf16ToUtf8(utf8ToUtf16(*error)) == *error);
    }

    // Whatever the quick way takes, the reader takes the same way.
    BridgeMessage quick;
    if (decodeBridgeMessageQuickly(text, quick))
    {
        BridgeMessage read;
        check(!decodeBridgeMessageByReader(text, read).has_value());
        check(quick.id == read.id && quick.method == read.method &&
              quick.params.size() == read.params.size());
        for (std::size_t i = 0; i < read.params.size(); ++i)
            check(Json::parse(quick.params[i]) == Json::parse(read.params[i]));
    }

    harness.bridge.handleMessage(text);
    check(harness.tasks.size() == (decodable ? 1u : 0u));
    while (!harness.tasks.empty())
    {
        Task task = std::move(harness.tasks.front());
        harness.tasks.pop_front();
        task();
    }
    check(harness.evaluated.size() == (decodable ? 1u : 0u));
    for (const std::string& script : harness.evaluated)
    {
        check(script.find('\0') == std::string::npos);
        check(script.rfind("window._rpc[" + std::to_string(message.id) + "].", 0) == 0);
    }
    harness.evaluated.clear();
    return 0;
}

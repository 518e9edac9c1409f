// Feeds a page bridge from a script: reads one JSON command per line on standard input and
// answers each with one JSON line, so that a JavaScript page double can talk to the real bridge.
//
//   {"bind": name, "function": kind}   binds one of the functions below; answers the error (or
//                                      null) and the start-up scripts the bind added
//   {"post": text}                     hands text to handleMessage; answers the number of tasks
//   {"run": true}                      runs the queued tasks; answers the scripts they evaluated
//   {"reset": true}                    starts again with a new bridge
// Every answer also carries "opened", the addresses the openExternal function received.
#include "bridge/tests/bridge_fixture.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>

namespace
{
using quillmere::Error;
using quillmere::Rest;
using Json = nlohmann::json;

// A text that needs every kind of escape the writer makes.
const std::string hostileText =
    "</script><script>\"q\" 'a' \\ \n\r\t\b\f \xE2\x80\xA8\xE2\x80\xA9 & "
    "\x01 \x7f \xC3\xA9 \xF0\x9F\x98\x80 \xff";

std::optional<std::string> bindKind(quillmere::PageBridge& bridge, const std::string& name,
                                    const std::string& kind, std::vector<std::string>& opened)
{
    if (kind == "openExternal")
        return bridge.bind(name, [&opened](std::string address) { opened.push_back(address); });
    if (kind == "echo")
        return bridge.bind(name, [](Rest<Json> arguments) { return Json(arguments); });
    if (kind == "hostile")
        return bridge.bind(name, [] { return hostileText; });
    if (kind == "fail")
        return bridge.bind(name, [](std::string text) { return Error(text); });
    if (kind == "concat")
        return bridge.bind(name, [](std::string a, std::string b) { return a + b; });
    if (kind == "throws")
        return bridge.bind(name, []() -> int { throw std::runtime_error("out of <luck>"); });
    return "no such function kind: " + kind;
}
} // namespace

int main()
{
    auto host = std::make_unique<quillmere::testing::RecordingHost>();
    std::vector<std::string> opened;
    std::string line;
    while (std::getline(std::cin, line))
    {
        Json answer = Json::object();
        try
        {
            const Json command = Json::parse(line);
            if (command.contains("reset"))
            {
                host = std::make_unique<quillmere::testing::RecordingHost>();
                opened.clear();
            }
            else if (command.contains("bind"))
            {
                const std::size_t before = host->initScripts.size();
                const auto error = bindKind(host->bridge, command.at("bind").get<std::string>(),
                                            command.at("function").get<std::string>(), opened);
                answer["error"] = error ? Json(*error) : Json(nullptr);
                answer["initScripts"] = Json(std::vector<std::string>(
                    host->initScripts.begin() + static_cast<std::ptrdiff_t>(before),
                    host->initScripts.end()));
            }
            else if (command.contains("post"))
            {
                host->bridge.handleMessage(command.at("post").get<std::string>());
                answer["queued"] = host->tasks.size();
            }
            else if (command.contains("run"))
                answer["evaluated"] = Json(host->runTasks());
            else
                answer["error"] = "unknown command";
        }
        catch (const std::exception& error)
        {
            answer["error"] = std::string("driver: ") + error.what();
        }
        answer["opened"] = Json(opened);
        std::cout << answer.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }
    return 0;
}

// Throughput of the page bridge: handleMessage on a typical quillmereOpenExternal call and on a
// 64 KiB call, and building a result script for a 64 KiB hostile string. The goal is at least
// one million typical messages per second. Measure an optimised build:
//   cmake --preset native -B build/release -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target bridge_benchmark && build/release/bridge/bridge_benchmark
#include "core/dispatch_queue.hpp"
#include "bridge/page_bridge.hpp"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

namespace
{
using namespace quillmere;

// A bridge wired as the window wires it: tasks go through a DispatchQueue on the same lock, and
// running them evaluates the script (here into a sink).
struct Window
{
    std::mutex lock;
    DispatchQueue queue{lock};
    std::size_t evaluatedBytes = 0;
    std::size_t opened = 0;
    PageBridge bridge{lock,
                      {[](std::string) {}, [this](std::string s) { evaluatedBytes += s.size(); },
                       [this](Task task) { queue.push(std::move(task)); }}};

    Window()
    {
        bridge.bind(
            "quillmereOpenExternal", [this](std::string address) { opened += address.size(); });
    }
};

void reportMessages(benchmark::State& state, std::size_t messageBytes)
{
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * messageBytes));
}

void handleMessages(benchmark::State& state, const std::string& message)
{
    Window window;
    for (auto _ : state)
    {
        window.bridge.handleMessage(message);
        window.queue.runAll();
    }
    benchmark::DoNotOptimize(window.evaluatedBytes);
    reportMessages(state, message.size());
}

void typicalMessage(benchmark::State& state)
{
    handleMessages(state, R"({"id":17,"method":"quillmereOpenExternal",)"
                          R"("params":["https://quillmere.app/help/getting-started?ref=app"]})");
}
BENCHMARK(typicalMessage);

// The same call in a form the quick decoding path leaves to nlohmann's reader (key order).
void typicalMessageByReader(benchmark::State& state)
{
    handleMessages(state, R"({"method":"quillmereOpenExternal","id":17,)"
                          R"("params":["https://quillmere.app/help/getting-started?ref=app"]})");
}
BENCHMARK(typicalMessageByReader);

void message64KiB(benchmark::State& state)
{
    std::string address = "https://quillmere.app/?q=";
    for (std::size_t i = 0; address.size() < 64 * 1024 - 80; ++i)
        address += i % 7 == 0 ? "%20" : "word";
    handleMessages(state,
                   R"({"id":18,"method":"quillmereOpenExternal","params":[")" + address + "\"]}");
}
BENCHMARK(message64KiB);

void hostileRejectScript64KiB(benchmark::State& state)
{
    std::string text;
    const std::string pieces[] = {"</script>", "\"",   "\\",   "\n",           "\xE2\x80\xA8",
                                  "&",         "\xff", "\x01", "plain words ", "\xC3\xA9"};
    for (std::size_t i = 0; text.size() < 64 * 1024; ++i)
        text += pieces[i % std::size(pieces)];
    for (auto _ : state)
    {
        std::string script = rejectScript(19, text);
        benchmark::DoNotOptimize(script.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(hostileRejectScript64KiB);

void decodeTypical(benchmark::State& state)
{
    const std::string message =
        R"({"id":17,"method":"quillmereOpenExternal",)"
        R"("params":["https://quillmere.app/help/getting-started?ref=app"]})";
    for (auto _ : state)
    {
        BridgeMessage decoded;
        benchmark::DoNotOptimize(decodeBridgeMessage(message, decoded));
        benchmark::DoNotOptimize(decoded.params.data());
    }
    reportMessages(state, message.size());
}
BENCHMARK(decodeTypical);
} // namespace

BENCHMARK_MAIN();

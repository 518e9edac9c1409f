// Values that bind must refuse at compile time, one per QUILLMERE_REFUSAL number; the build
// registers each as a test that expects the compiler's message (and number 0 as one that
// compiles).
#include "bridge/page_bridge.hpp"

#include <tuple>

namespace
{
[[maybe_unused]] void bindOne(quillmere::PageBridge& bridge)
{
#if QUILLMERE_REFUSAL == 0
    bridge.bind("f", [](std::string) { return std::pair(1, quillmere::Error()); });
#elif QUILLMERE_REFUSAL == 1
    bridge.bind("f", 42);
#elif QUILLMERE_REFUSAL == 2
    bridge.bind("f", std::string("text"));
#elif QUILLMERE_REFUSAL == 3
    bridge.bind("f", [](auto x) { return x; });
#elif QUILLMERE_REFUSAL == 4
    bridge.bind("f", [] { return std::tuple<int, int, quillmere::Error>(); });
#endif
}
} // namespace

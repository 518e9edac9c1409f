// The non-template parts of outcome shaping (see outcome_shaping.hpp).
#include "bridge/outcome_shaping.hpp"

namespace quillmere::bridge_detail
{
CallOutcome failure(std::string text)
{
    return CallOutcome{false, std::move(text)};
}

CallOutcome thrown(const std::exception* error)
{
    if (error == nullptr)
        return failure("function threw an exception");
    return failure(std::string("function threw an exception: ") + error->what());
}
} // namespace quillmere::bridge_detail

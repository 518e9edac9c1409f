// Calling a bound function (see bridge_binding.hpp).
#include "bridge/bridge_binding.hpp"

namespace quillmere
{
CallOutcome BoundFunction::call(const std::vector<std::string>& params) const
{
    if (!takes(params.size()))
        return bridge_detail::failure("function arguments mismatch");
    return invoke_(params);
}
} // namespace quillmere

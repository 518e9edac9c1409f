// Reparse points that stand for the file itself versus names for something elsewhere (see
// reparse_points.hpp).
#include "core/reparse_points.hpp"

namespace quillmere
{
ReparseKind reparseKindOf(std::uint32_t attributes, std::uint32_t tag)
{
    if ((attributes & reparsePointAttribute) == 0)
        return ReparseKind::none;
    // Microsoft marks every tag that redirects a name with this bit, the ones to come included,
    // so an unknown tag without it cannot lead elsewhere.
    return (tag & nameSurrogateTagBit) != 0 ? ReparseKind::nameSurrogate : ReparseKind::dataFilter;
}
} // namespace quillmere

// The rule for pages that could not be loaded.
#include "core/load_failure.hpp"

namespace quillmere
{
bool showsErrorPage(LoadFailure failure) noexcept
{
    return failure != LoadFailure::stopped;
}

bool retriesWhenOnline(LoadFailure failure) noexcept
{
    switch (failure)
    {
    case LoadFailure::refused:
    case LoadFailure::notFound:
    case LoadFailure::timedOut:
    case LoadFailure::unreachable:
    case LoadFailure::other:
        return true;
    case LoadFailure::stopped:
    case LoadFailure::noFile:
        return false;
    }
    return false;
}
} // namespace quillmere

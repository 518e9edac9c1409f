// The find bar's position among the matches.
#include "core/find_position.hpp"

namespace quillmere
{
void FindPosition::found(unsigned count) noexcept
{
    if (count == 0)
    {
        notFound();
        return;
    }
    // Past the limit the count is dropped, not capped: found(1000) is still counted, found(1001)
    // leaves count() at 0.
    state_ = count > limit ? State::tooMany : State::counted;
    count_ = count > limit ? 0 : count;
    current_ = 1;
}

void FindPosition::notFound() noexcept
{
    state_ = State::none;
    count_ = 0;
    current_ = 0;
}

void FindPosition::stepped(bool forward) noexcept
{
    if (state_ != State::counted)
        return;
    // Wraps at both ends: of 12 matches, 12 steps on to 1 and 1 steps back to 12. The count is at
    // least 1 here.
    if (forward)
        current_ = current_ == count_ ? 1 : current_ + 1;
    else
        current_ = current_ <= 1 ? count_ : current_ - 1;
}

std::optional<unsigned> FindPosition::current() const noexcept
{
    if (state_ != State::counted)
        return std::nullopt;
    return current_;
}
} // namespace quillmere

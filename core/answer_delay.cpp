// The moment a new question keeps its answers from the user's clicks and keys.
#include "core/answer_delay.hpp"

namespace quillmere
{
void AnswerDelay::shown(Clock::time_point at) noexcept
{
    shown_ = true;
    since_ = at;
}

void AnswerDelay::input(Clock::time_point at) noexcept
{
    // Once ready, the answers stay so: the user's clicks and keys are theirs.
    if (!shown_ || ready(at))
        return;
    if (at > since_)
        since_ = at;
}

bool AnswerDelay::ready(Clock::time_point now) const noexcept
{
    return shown_ && now >= since_ && now - since_ >= quiet_;
}

AnswerDelay::Clock::duration AnswerDelay::remaining(Clock::time_point now) const noexcept
{
    if (!shown_ || now < since_)
        return quiet_;
    if (ready(now))
        return Clock::duration::zero();
    return quiet_ - (now - since_);
}
} // namespace quillmere

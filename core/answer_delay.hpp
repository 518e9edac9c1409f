// How long a new question (a site's permission bar, the hand-over dialog) keeps its answers from
// the user: until it has been on the screen, and left alone, for a moment. A click or key that
// comes to it meanwhile was meant for the page it covers (the second click of a double-click, a
// word being typed), so it answers nothing and the moment starts again; browsers do the same.
#pragma once

#include <chrono>

namespace quillmere
{
class AnswerDelay
{
  public:
    using Clock = std::chrono::steady_clock;
    // Long enough for a double-click's second click and the next letters of a word, short
    // enough not to be in the way of a user who reads the question.
    static constexpr Clock::duration defaultQuiet = std::chrono::milliseconds(750);

    explicit AnswerDelay(Clock::duration quiet = defaultQuiet) noexcept : quiet_(quiet) {}

    // The question came on the screen (again) at `at`: its answers wait from then.
    void shown(Clock::time_point at) noexcept;
    // A click or key came to the question at `at`: it answers nothing, and its answers wait
    // from then, unless they were ready already.
    void input(Clock::time_point at) noexcept;
    // Whether the answers take the user's clicks and keys at `now`: false before it was shown.
    bool ready(Clock::time_point now) const noexcept;
    // How long after `now` the answers become ready; zero when they are.
    Clock::duration remaining(Clock::time_point now) const noexcept;

  private:
    Clock::duration quiet_;
    bool shown_ = false;
    Clock::time_point since_{}; // since when the question has been left alone
};
} // namespace quillmere

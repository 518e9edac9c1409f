// Where the find bar stands among a page's matches, for its "3 of 12". The engine says how many
// matches a new search found and whether each step to the next or previous match found one, but
// not which match is current: the search starts at the first match, and each step moves one match
// on or back, wrapping around at the ends, so the position is counted here. Pure, so it is tested
// without an engine.
#pragma once

#include <optional>

namespace quillmere
{
class FindPosition
{
  public:
    // Counting stops here; a page with more shows "More than 1000 matches" and no position.
    static constexpr unsigned limit = 1000;

    // A new search began (new text, a new document): nothing is known until it answers.
    void reset() noexcept { *this = FindPosition(); }
    // The search found `count` matches (more than `limit`: any larger number) and stands on the
    // first.
    void found(unsigned count) noexcept;
    // The search found nothing.
    void notFound() noexcept;
    // A step to the next (`forward`) or previous match that found one.
    void stepped(bool forward) noexcept;

    // What the bar shows, which the shell words in the user's language.
    enum class State
    {
        unknown, // nothing, before an answer
        none,    // "No matches"
        counted, // "3 of 12": current() of count()
        tooMany, // "More than 1000 matches" (`limit`)
    };
    State state() const noexcept { return state_; }
    // The current match, from 1, when known.
    std::optional<unsigned> current() const noexcept;
    // The number of matches while counted, else 0.
    unsigned count() const noexcept { return count_; }

  private:
    State state_ = State::unknown;
    unsigned count_ = 0;
    unsigned current_ = 0; // from 1 while counted
};
} // namespace quillmere

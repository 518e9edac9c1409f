// The page side of a soak through the stand-in runtime: a page that keeps making calls in bursts
// and checks that the host settles every one of them exactly once and in order. Plain logic with
// no Win32 in it; standin.cpp posts the bursts, samples memory and writes the report.
#pragma once

#include "win32/tests/standin/standin_text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::standin
{
class SoakPage
{
  public:
    // Calls are numbered from 1. Call n posts the templates' entry (n - 1) modulo their count,
    // with every "{id}" in its text replaced by n, and is settled by the n-th script the host
    // evaluates, which must begin with `settlePrefix` with its "{id}" replaced by n.
    SoakPage(std::vector<PageMessage> templates, std::wstring settlePrefix, std::uint64_t calls,
             std::uint64_t burst);

    // The messages of the next burst (at most `burst` of them); empty once every call was made.
    std::vector<PageMessage> nextBurst();

    // Takes one script the host evaluated. True when it was the last one the calls made so far
    // were waiting for: the burst has been settled.
    bool evaluated(std::wstring_view script);

    bool finished() const { return settled_ == calls_ && made_ == calls_; }
    std::uint64_t made() const { return made_; }
    std::uint64_t settled() const { return settled_; }
    // Scripts that did not settle the call whose turn it was (wrong call, one settled twice, an
    // extra script, or a call skipped).
    std::uint64_t mismatches() const { return mismatches_; }

    // What the settling scripts said, each with its call's prefix written back as the template
    // (so one line per kind of outcome), and how often; in the order first seen. At most
    // `distinctLimit` kinds are told apart; the rest are counted under "(other)".
    const std::vector<std::pair<std::string, std::uint64_t>>& outcomes() const { return outcomes_; }

    // Descriptions of the first mismatches (at most `errorLimit`), taken once.
    std::vector<std::string> takeErrors() { return std::exchange(errors_, {}); }

    static constexpr std::size_t distinctLimit = 16;
    static constexpr std::uint64_t errorLimit = 10;

  private:
    void count(const std::string& outcome);

    std::vector<PageMessage> templates_;
    std::wstring settlePrefix_;
    std::uint64_t calls_;
    std::uint64_t burst_;
    std::uint64_t made_ = 0;
    std::uint64_t settled_ = 0; // scripts taken, each standing for the call whose turn it was
    std::uint64_t mismatches_ = 0;
    std::vector<std::pair<std::string, std::uint64_t>> outcomes_;
    std::vector<std::string> errors_;
};

// `text` with every "{id}" replaced by `id`.
std::wstring withId(std::wstring_view text, std::uint64_t id);
} // namespace quillmere::standin

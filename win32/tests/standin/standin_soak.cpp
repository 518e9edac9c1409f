// The page side of a soak through the stand-in runtime (see standin_soak.hpp).
#include "win32/tests/standin/standin_soak.hpp"

#include <algorithm>

namespace quillmere::standin
{
namespace
{
// Builds numbered page messages from templates and checks that the scripts coming back settle them
// in order. nextBurst advances made_, evaluated advances settled_, and the script that brings the
// two level ends the burst. Matching scripts are tallied by wording, the others counted as
// mismatches.
constexpr std::wstring_view idMark = L"{id}";

// `text` with every `from` replaced by `to`.
std::wstring replaced(std::wstring_view text, std::wstring_view from, std::wstring_view to)
{
    std::wstring out;
    for (std::size_t start = 0;;)
    {
        // An empty `from` would match without moving `start` and loop forever, so the text is
        // returned unchanged. An empty settle prefix leads here.
        const std::size_t found = from.empty() ? std::wstring_view::npos : text.find(from, start);
        if (found == std::wstring_view::npos)
        {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, found - start));
        out.append(to);
        start = found + from.size();
    }
}
} // namespace

std::wstring withId(std::wstring_view text, std::uint64_t id)
{
    return replaced(text, idMark, std::to_wstring(id));
}

SoakPage::SoakPage(std::vector<PageMessage> templates, std::wstring settlePrefix,
                   std::uint64_t calls, std::uint64_t burst)
    : templates_(std::move(templates)), settlePrefix_(std::move(settlePrefix)), calls_(calls),
      burst_(std::max<std::uint64_t>(burst, 1))
{
    // A page with nothing to post makes no calls.
    if (templates_.empty())
        calls_ = 0;
}

std::vector<PageMessage> SoakPage::nextBurst()
{
    std::vector<PageMessage> burst;
    // made_ never passes calls_, so the subtraction cannot wrap: 250 calls in bursts of 100 give
    // 100, 100, 50, then none.
    const std::uint64_t count = std::min(burst_, calls_ - made_);
    burst.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const PageMessage& shape = templates_[made_ % templates_.size()];
        ++made_;
        burst.push_back({shape.isString, withId(shape.text, made_)});
    }
    return burst;
}

bool SoakPage::evaluated(std::wstring_view script)
{
    // A mismatching script uses up a turn too, so after one extra script the later ones are
    // compared with the next call's number.
    const std::uint64_t turn = ++settled_;
    const std::wstring prefix = withId(settlePrefix_, turn);
    std::string problem;
    if (turn > made_)
        problem = "no call was waiting for this script";
    else if (script.substr(0, prefix.size()) != prefix)
        problem = "call " + std::to_string(turn) + " was due";
    if (problem.empty())
        count(recordText(replaced(script, prefix, settlePrefix_)));
    else
    {
        ++mismatches_;
        if (mismatches_ <= errorLimit)
            errors_.push_back("soak: " + problem + ": " + recordText(script.substr(0, 200)));
    }
    return turn == made_;
}

void SoakPage::count(const std::string& outcome)
{
    for (auto& [seen, times] : outcomes_)
        if (seen == outcome)
        {
            ++times;
            return;
        }
    if (outcomes_.size() < distinctLimit)
    {
        outcomes_.emplace_back(outcome, 1);
        return;
    }
    // The 17th kind adds "(other)" as the last entry; later new kinds find it there and only raise
    // its count.
    if (outcomes_.size() == distinctLimit)
        outcomes_.emplace_back("(other)", 0);
    ++outcomes_.back().second;
}
} // namespace quillmere::standin

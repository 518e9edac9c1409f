// The navigation rules: schemes a view keeps, and the reload budget after a crash.
#include "core/navigation_rules.hpp"

#include "core/text.hpp"

#include <array>

namespace quillmere
{
namespace
{
// Sorts addresses by the scheme at their front and limits reloads over time. The three address
// rules all read the scheme through schemeOf, so they agree on what counts as one, and they keep
// no state. Only ReloadBudget remembers anything: the times of the reloads it granted.
bool isAsciiLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of an absolute address (RFC 3986: a letter, then letters, digits, "+", "-", "."
// up to the colon), or nothing.
std::string_view schemeOf(std::string_view address) noexcept
{
    if (address.empty() || !isAsciiLetter(address.front()))
        return {};
    for (std::size_t i = 1; i < address.size(); ++i)
    {
        const char c = address[i];
        if (c == ':')
            return address.substr(0, i);
        // A slash ends the search, so the colon in "a/b:c" is not taken for a scheme's end;
        // "localhost:80" does yield "localhost".
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}
} // namespace

bool staysInView(std::string_view address) noexcept
{
    constexpr std::array<std::string_view, 6> kept = {"http", "https", "about",
                                                      "data", "blob",  "file"};
    const std::string_view scheme = schemeOf(address);
    if (scheme.empty())
        return true;
    for (std::string_view name : kept)
        if (equalsIgnoringCase(scheme, name))
            return true;
    return false;
}

std::string addressScheme(std::string_view address)
{
    std::string scheme(schemeOf(address));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return scheme;
}

bool mainViewMayGo(const MainViewNavigation& navigation) noexcept
{
    if (!equalsIgnoringCase(schemeOf(navigation.address), "file"))
        return true;
    switch (navigation.cause)
    {
    case NavigationCause::backForward:
    case NavigationCause::reload:
        return true;
    // A user gesture counts for link clicks only; a form or script needs askedByShell even with
    // one.
    case NavigationCause::linkClicked:
        return navigation.userGesture || navigation.askedByShell;
    case NavigationCause::formSubmitted:
    case NavigationCause::formResubmitted:
    case NavigationCause::other:
        return navigation.askedByShell;
    }
    return false;
}

bool ReloadBudget::tryReload(Clock::time_point now)
{
    // Expects `now` never to go back, which keeps the oldest time in front. With the defaults,
    // reloads at 0, 10 and 20 s refuse one at 59 s and allow one at 60 s.
    while (!reloads_.empty() && now - reloads_.front() >= window_)
        reloads_.pop_front();
    // A refusal is not recorded, so repeated tries do not lengthen the wait.
    if (reloads_.size() >= limit_)
        return false;
    reloads_.push_back(now);
    return true;
}
} // namespace quillmere

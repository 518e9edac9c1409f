// The hand-over rules: origins, the user's last action, the allowed schemes and the verdict.
#include "core/handover_rules.hpp"

#include "core/navigation_rules.hpp"

namespace quillmere
{
namespace
{
// Decides whether a page's request to open an address in another program is refused, asked about
// or carried out. Addresses are reduced to origin strings, which the verdict compares to tie the
// user's action to the page that asks. The last action is held in a single slot and must be taken
// from there before judging. A site's remembered permission is looked up last, once no reason to
// refuse is left.
constexpr std::size_t longestScheme = 64;

char lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Accepts lower case only, so "mailto" passes and "Mailto" does not; callers must lower the scheme
// first.
bool isScheme(std::string_view text) noexcept
{
    if (text.empty() || text.size() > longestScheme || text.front() < 'a' || text.front() > 'z')
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

} // namespace

std::string originOf(std::string_view address)
{
    const std::string scheme = addressScheme(address);
    if (scheme == "file")
        return "null";
    if (scheme != "http" && scheme != "https")
        return {};
    // A scheme is only found when a colon ends it, so skipping one character more stays within the
    // address.
    std::string_view rest = address.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" ends the user name, so an earlier one inside it is not taken for the start of
    // the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string host;
    for (char c : authority)
        host.push_back(lower(c));
    const std::string defaultPort = scheme == "http" ? ":80" : ":443";
    // "host:443" under https becomes "host". A port that follows a second colon, as in "a::443",
    // is left in place.
    if (host.size() > defaultPort.size() &&
        host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0 &&
        host[host.size() - defaultPort.size() - 1] != ':')
        host.resize(host.size() - defaultPort.size());
    std::string origin = scheme + "://" + host;
    if (!SiteSettings::canRemember(origin))
        return {};
    return origin;
}

void UserActivations::record(Activation activation, Clock::time_point now)
{
    last_.emplace(std::move(activation), now);
}

std::optional<Activation> UserActivations::take(Clock::time_point now)
{
    if (!last_)
        return std::nullopt;
    auto [activation, at] = std::move(*last_);
    // Emptied before the age is checked, so an action that proves too old is used up as well.
    last_.reset();
    if (now < at || now - at >= lifetime_)
        return std::nullopt;
    return activation;
}

std::string handOverSetting(std::string_view scheme)
{
    return "open-scheme:" + std::string(scheme);
}

bool handOverAllowed(const SiteSettings& settings, std::string_view origin, std::string_view scheme)
{
    // The scheme is checked first, so text that is not a scheme never becomes part of a setting's
    // name.
    return isScheme(scheme) && settings.get(origin, handOverSetting(scheme)) == "allow";
}

bool allowHandOver(SiteSettings& settings, std::string_view origin, std::string_view scheme)
{
    return isScheme(scheme) && settings.set(origin, handOverSetting(scheme), "allow");
}

HandOverVerdict judgeHandOver(const HandOverRequest& request,
                              const std::optional<Activation>& activation,
                              const SiteSettings& settings)
{
    if (!request.userGesture)
        return HandOverVerdict::noGesture;
    if (request.redirect)
        return HandOverVerdict::redirect;
    if (!activation)
        return HandOverVerdict::noActivation;
    // A frame must be of its page's origin. An opaque origin ("null") is never the same as
    // another, not even another "null", so a sandboxed frame never is.
    if (!activation->inTopFrame &&
        (activation->frameOrigin.empty() || activation->frameOrigin == "null" ||
         activation->frameOrigin != activation->topOrigin))
        return HandOverVerdict::otherOrigin;
    // Two empty origins would compare equal, so a page without one is refused before the
    // comparison.
    if (request.pageOrigin.empty() || activation->topOrigin != request.pageOrigin)
        return HandOverVerdict::otherPage;
    if (request.questionOpen)
        return HandOverVerdict::questionOpen;
    if (!request.hasProgram)
        return HandOverVerdict::noProgram;
    if (handOverAllowed(settings, activation->topOrigin, request.scheme))
        return HandOverVerdict::open;
    return HandOverVerdict::ask;
}
} // namespace quillmere

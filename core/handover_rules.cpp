// The hand-over rules: origins, the user's last action, the remembered grants and the verdict.
#include "core/handover_rules.hpp"

#include "core/navigation_rules.hpp"

namespace quillmere
{
namespace
{
constexpr std::size_t longestOrigin = 300;
constexpr std::size_t longestScheme = 64;

char lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A host as it stands in an origin: letters, digits, dots and hyphens (IDN hosts arrive in
// their ASCII form), or an IPv6 address in brackets; an optional port of digits follows.
bool isHostAndPort(std::string_view text) noexcept
{
    if (text.empty())
        return false;
    std::size_t i = 0;
    if (text.front() == '[')
    {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        for (i = 1; i < close; ++i)
        {
            const char c = text[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'))
                return false;
        }
        i = close + 1;
    }
    else
    {
        for (; i < text.size() && text[i] != ':'; ++i)
        {
            const char c = text[i];
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
                return false;
        }
        if (i == 0)
            return false;
    }
    if (i == text.size())
        return true;
    if (text[i] != ':' || i + 1 == text.size() || text.size() - i - 1 > 5)
        return false;
    for (++i; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

bool isScheme(std::string_view text) noexcept
{
    if (text.empty() || text.size() > longestScheme || text.front() < 'a' || text.front() > 'z')
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

std::string_view trimmed(std::string_view line) noexcept
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}
} // namespace

std::string originOf(std::string_view address)
{
    const std::string scheme = addressScheme(address);
    if (scheme == "file")
        return "null";
    if (scheme != "http" && scheme != "https")
        return {};
    std::string_view rest = address.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string host;
    for (char c : authority)
        host.push_back(lower(c));
    const std::string defaultPort = scheme == "http" ? ":80" : ":443";
    if (host.size() > defaultPort.size() &&
        host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0 &&
        host[host.size() - defaultPort.size() - 1] != ':')
        host.resize(host.size() - defaultPort.size());
    if (!isHostAndPort(host) || host.size() > longestOrigin)
        return {};
    return scheme + "://" + host;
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
    last_.reset();
    if (now < at || now - at >= lifetime_)
        return std::nullopt;
    return activation;
}

bool HandOverGrants::canRemember(std::string_view origin) noexcept
{
    if (origin.size() > longestOrigin)
        return false;
    std::string_view host;
    if (origin.substr(0, 7) == "http://")
        host = origin.substr(7);
    else if (origin.substr(0, 8) == "https://")
        host = origin.substr(8);
    else
        return false;
    return isHostAndPort(host);
}

HandOverGrants HandOverGrants::parse(std::string_view text)
{
    HandOverGrants grants;
    while (!text.empty() && grants.size() < limit)
    {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        grants.add(line.substr(0, space), trimmed(line.substr(space + 1)));
    }
    return grants;
}

std::string HandOverGrants::text() const
{
    std::string out = "# Sites allowed to open links of a type in another program: origin scheme\n";
    for (const std::string& grant : grants_)
        out += grant + "\n";
    return out;
}

bool HandOverGrants::allows(std::string_view origin, std::string_view scheme) const
{
    return grants_.count(std::string(origin) + " " + std::string(scheme)) != 0;
}

bool HandOverGrants::add(std::string_view origin, std::string_view scheme)
{
    if (!canRemember(origin) || !isScheme(scheme) || grants_.size() >= limit)
        return false;
    return grants_.insert(std::string(origin) + " " + std::string(scheme)).second;
}

HandOverVerdict judgeHandOver(const HandOverRequest& request,
                              const std::optional<Activation>& activation,
                              const HandOverGrants& grants)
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
    if (request.pageOrigin.empty() || activation->topOrigin != request.pageOrigin)
        return HandOverVerdict::otherPage;
    if (request.questionOpen)
        return HandOverVerdict::questionOpen;
    if (!request.hasProgram)
        return HandOverVerdict::noProgram;
    if (grants.allows(activation->topOrigin, request.scheme))
        return HandOverVerdict::open;
    return HandOverVerdict::ask;
}
} // namespace quillmere

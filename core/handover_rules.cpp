// The hand-over rules: origins, the reports of the user's actions, the allowed schemes and the
// verdict.
#include "core/handover_rules.hpp"

#include "core/navigation_rules.hpp"

#include <vector>

namespace quillmere
{
namespace
{
// Bounds the setting name made from a scheme: 64 characters still pass isScheme, 65 do not.
constexpr std::size_t longestScheme = 64;

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 character pass through
// unaltered.
char lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Expects a scheme already in lower case: "mailto" passes, "Mailto" fails on its first character.
// A colon is refused as well, so text with the separator still attached is no scheme.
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
    // Steps over the scheme and its colon, which relies on addressScheme giving the scheme in as
    // many characters as the address spells it.
    std::string_view rest = address.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    // The authority is cut out before '@' is looked for; otherwise an '@' in a path or query would
    // be taken for the end of a user name. Without any delimiter, the whole rest is the authority.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' counts, so "a@b@host" leaves "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string host;
    for (char c : authority)
        host.push_back(lower(c));
    const std::string defaultPort = scheme == "http" ? ":80" : ":443";
    // With https, "example.org:443" becomes "example.org", while "example.org:80" keeps its port.
    // The size test comes first because the last test reads the character before the suffix; a
    // second colon there leaves the host as it is.
    if (host.size() > defaultPort.size() &&
        host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0 &&
        host[host.size() - defaultPort.size() - 1] != ':')
        host.resize(host.size() - defaultPort.size());
    std::string origin = scheme + "://" + host;
    // An origin the settings cannot remember comes out empty, the same answer as for an address
    // without one, so callers have a single case to handle.
    if (!SiteSettings::canRemember(origin))
        return {};
    return origin;
}

std::optional<Activation> readActivationReport(std::string_view report)
{
    std::string_view fields[4];
    // Each of the four fields must end in a newline, the place included: "keydown\nA\nA\ntop\n" is
    // a report with an empty link, but without its last newline it is none. Whatever follows the
    // fourth newline becomes the link, unsplit.
    for (std::string_view& field : fields)
    {
        const std::size_t end = report.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        field = report.substr(0, end);
        report.remove_prefix(end + 1);
    }
    if (fields[0].empty() || (fields[3] != "top" && fields[3] != "frame"))
        return std::nullopt;
    Activation activation;
    activation.event = fields[0];
    activation.frameOrigin = fields[1];
    activation.topOrigin = fields[2];
    activation.inTopFrame = fields[3] == "top";
    activation.link = report;
    return activation;
}

// The top document passes before any origin is compared, so it counts even when its own origin is
// "null" or empty.
bool ofItsPagesOrigin(const Activation& frame) noexcept
{
    return frame.inTopFrame || (!frame.frameOrigin.empty() && frame.frameOrigin != "null" &&
                                frame.frameOrigin == frame.topOrigin);
}

bool startsAction(std::string_view type) noexcept
{
    return type == "pointerdown" || type == "mousedown" || type == "keydown";
}

bool endsAction(std::string_view type) noexcept
{
    return type == "pointerup" || type == "mouseup" || type == "keyup" || type == "click" ||
           type == "auxclick" || type == "touchend";
}

void UserActivations::record(View view, Activation activation, Clock::time_point now)
{
    // A "link" report without an address matches no branch and is dropped. A new start replaces
    // the whole earlier one, including its mark of having ended elsewhere. An end uses find, not
    // the subscript, so it never creates an entry for a view with no start kept.
    if (activation.event == "link" && !activation.link.empty())
        kept_[view].link.emplace(std::move(activation), now);
    else if (startsAction(activation.event))
        kept_[view].action.emplace(std::move(activation), now);
    else if (endsAction(activation.event) && !ofItsPagesOrigin(activation))
        if (const auto found = kept_.find(view); found != kept_.end() && found->second.action)
            found->second.action->first.endedInAnotherOrigin = true;
}

std::optional<Activation> UserActivations::takeOne(Seen& seen, Clock::time_point now) const
{
    if (!seen)
        return std::nullopt;
    auto [activation, at] = std::move(*seen);
    // Moving the pair out leaves the optional engaged, so it has to be emptied explicitly to be
    // given out only once.
    seen.reset();
    // The lifetime's end is excluded: with 10 seconds, an action exactly 10 seconds old is too
    // old. One dated after `now` is refused too.
    if (now < at || now - at >= lifetime_)
        return std::nullopt;
    return activation;
}

// Both records go together, whichever one the caller ends up using and even if the hand-over is
// then refused. Calling this twice for one request would therefore lose the action.
UserActions UserActivations::take(View view, Clock::time_point now)
{
    UserActions actions;
    const auto found = kept_.find(view);
    if (found == kept_.end())
        return actions;
    actions.action = takeOne(found->second.action, now);
    actions.link = takeOne(found->second.link, now);
    kept_.erase(found);
    return actions;
}

void UserActivations::forget(View view) noexcept
{
    kept_.erase(view);
}

void ViewFamilies::opened(View view, std::optional<View> opener)
{
    // A family carries the number of its first view: if 1 opens 2 and 2 opens 3, all three are in
    // family 1, and 2 and 3 stay related after 1 closes. An opener that is not watched counts as
    // none.
    const auto from = opener ? views_.find(*opener) : views_.end();
    // The origin starts empty, so until this view commits a document, mayHoldAnotherSite is true
    // for it and for its whole family.
    views_[view] = Held{from != views_.end() ? from->second.family : view, {}, false};
}

void ViewFamilies::closed(View view) noexcept
{
    views_.erase(view);
}

void ViewFamilies::committed(View view, std::string origin)
{
    if (const auto found = views_.find(view); found != views_.end())
    {
        found->second.origin = std::move(origin);
        found->second.anotherOrigin = false;
    }
}

void ViewFamilies::holdsAnotherOrigin(View view)
{
    if (const auto found = views_.find(view); found != views_.end())
        found->second.anotherOrigin = true;
}

std::string ViewFamilies::origin(View view) const
{
    const auto found = views_.find(view);
    return found != views_.end() ? found->second.origin : std::string();
}

bool ViewFamilies::mayHoldAnotherSite(View view) const
{
    const auto found = views_.find(view);
    // Not knowing is answered with true, which makes judgeHandOver ask instead of using a stored
    // permission.
    if (found == views_.end() || found->second.origin.empty())
        return true;
    // The view itself is among those checked, so its own mark counts. A relative that has
    // committed nothing has an empty origin, which differs and gives true.
    for (const auto& [other, held] : views_)
        if (held.family == found->second.family &&
            (held.anotherOrigin || held.origin != found->second.origin))
            return true;
    return false;
}

std::vector<ViewFamilies::View> ViewFamilies::viewsOf(const std::string& origin) const
{
    std::vector<View> found;
    // An empty origin matches nothing; otherwise views without a committed document would be
    // returned as sharing one.
    for (const auto& [view, held] : views_)
        if (!origin.empty() && held.origin == origin)
            found.push_back(view);
    return found;
}

namespace
{
// Whether code point `c` must be escaped where it is shown: whitespace, controls, and the
// invisible and direction-changing characters (which can reorder or hide what follows).
bool hidden(char32_t c) noexcept
{
    return c <= 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad || c == 0x061c || c == 0x1680 ||
           c == 0x180e || (c >= 0x2000 && c <= 0x200f) || (c >= 0x2028 && c <= 0x202f) ||
           (c >= 0x205f && c <= 0x206f) || c == 0x3000 || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb);
}

// The length of the UTF-8 sequence at the start of `text` and its code point; 0 when it is
// not a valid one.
std::size_t decode(std::string_view text, char32_t& c) noexcept
{
    // The first byte is read before any length check, so `text` must not be empty; the loop in
    // shownAddress ensures that.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    // Leads 0x80 to 0xc1 and from 0xf5 up get size 0: they are continuation bytes, could only
    // begin overlong forms, or lie beyond the last code point.
    std::size_t size = lead < 0x80                   ? 1
                       : lead >= 0xc2 && lead < 0xe0 ? 2
                       : lead >= 0xe0 && lead < 0xf0 ? 3
                       : lead >= 0xf0 && lead < 0xf5 ? 4
                                                     : 0;
    if (size == 0 || size > text.size())
        return 0;
    // The mask keeps the lead's payload bits: for three bytes 0x7f >> 3 is 0x0f, so E2 80 AE gives
    // 2, then 0x80, then 0x202E.
    c = size == 1 ? lead : lead & (0x7f >> size);
    for (std::size_t i = 1; i < size; ++i)
    {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3f);
    }
    // Indexed by sequence size, this refuses overlong forms: E0 80 80 decodes to 0, below the
    // 0x800 that three bytes must reach. Surrogates are refused as well.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[size] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    return size;
}
} // namespace

std::string shownAddress(std::string_view address, std::size_t longest)
{
    // Each piece is shown whole: a character, or the escape of one byte.
    std::vector<std::string> pieces;
    const auto escape = [&](unsigned char b)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        pieces.push_back({'%', digits[b >> 4], digits[b & 15]});
    };
    // A byte that does not decode is escaped alone and decoding resumes at the next one, so one
    // bad byte cannot swallow valid text after it. A hidden character is escaped byte by byte:
    // U+202E becomes %E2%80%AE.
    while (!address.empty())
    {
        char32_t c = 0;
        const std::size_t size = decode(address, c);
        if (size == 0)
            escape(static_cast<unsigned char>(address.front()));
        else if (hidden(c))
            for (std::size_t i = 0; i < size; ++i)
                escape(static_cast<unsigned char>(address[i]));
        else
            pieces.emplace_back(address.substr(0, size));
        address.remove_prefix(size == 0 ? 1 : size);
    }
    const auto width = [](const std::string& piece)
    { return piece.front() == '%' ? std::size_t{3} : std::size_t{1}; };
    std::size_t total = 0;
    for (const std::string& piece : pieces)
        total += width(piece);
    std::string shown;
    // A limit below 3 leaves no room for a character on each side of the ellipsis, so the address
    // is then shown in full.
    if (total <= longest || longest < 3)
    {
        for (const std::string& piece : pieces)
            shown += piece;
        return shown;
    }
    // The head gets the larger half of what is left beside the ellipsis.
    const std::size_t room = longest - 1;
    // With a limit of 80, room is 79 and the head takes up to 40. If an escape does not fit and
    // the head stops at 38, the tail may use the 41 left over. The test against head keeps the two
    // from overlapping.
    std::size_t head = 0;
    std::size_t used = 0;
    while (head < pieces.size() && used + width(pieces[head]) <= (room + 1) / 2)
        used += width(pieces[head++]);
    std::size_t tail = pieces.size();
    std::size_t tailUsed = 0;
    while (tail > head && used + tailUsed + width(pieces[tail - 1]) <= room)
        tailUsed += width(pieces[--tail]);
    for (std::size_t i = 0; i < head; ++i)
        shown += pieces[i];
    shown += "\xE2\x80\xA6"; // …
    for (std::size_t i = tail; i < pieces.size(); ++i)
        shown += pieces[i];
    return shown;
}

std::string handOverSetting(std::string_view scheme)
{
    return "open-scheme:" + std::string(scheme);
}

// Only the exact value "allow" grants it. The scheme is checked before it becomes part of a
// setting's name, here and in allowHandOver, which writes the same name.
bool handOverAllowed(const SiteSettings& settings, std::string_view origin, std::string_view scheme)
{
    return isScheme(scheme) && settings.get(origin, handOverSetting(scheme)) == "allow";
}

bool allowHandOver(SiteSettings& settings, std::string_view origin, std::string_view scheme)
{
    return isScheme(scheme) && settings.set(origin, handOverSetting(scheme), "allow");
}

HandOverJudgement judgeHandOver(const HandOverRequest& request, const UserActions& actions,
                                const SiteSettings& settings)
{
    HandOverJudgement judgement;
    // Returns a copy of the judgement as filled so far, so the site and frameMayAsk have to be set
    // before any verdict that should carry them. Refusals before that point leave the site empty.
    auto verdict = [&](HandOverVerdict reached)
    {
        judgement.verdict = reached;
        return judgement;
    };
    if (!request.userGesture)
        return verdict(HandOverVerdict::noGesture);
    if (request.redirect)
        return verdict(HandOverVerdict::redirect);
    // A link the user followed names the frame that asks: a page's script can neither make a
    // trusted click in a frame of another origin nor give its own navigation the link's type.
    const bool followed = request.linkClicked && actions.link && !request.address.empty() &&
                          actions.link->link == request.address;
    // If the followed link's address differs from the one requested, the last action stands in for
    // it, and the request is no longer certain to be the site's.
    const std::optional<Activation>& asker = followed ? actions.link : actions.action;
    if (!asker)
        return verdict(HandOverVerdict::noActivation);
    // UserActivations marks only a kept action as ended elsewhere, so a followed link is judged by
    // its frame's origin.
    if (!ofItsPagesOrigin(*asker) || asker->endedInAnotherOrigin)
        return verdict(HandOverVerdict::otherOrigin);
    // Catches a view that moved to another origin after the action. The empty test keeps a page
    // without an origin from matching a report whose top origin is empty too.
    if (request.pageOrigin.empty() || asker->topOrigin != request.pageOrigin)
        return verdict(HandOverVerdict::otherPage);
    judgement.site = asker->topOrigin;
    // Otherwise the engine's gesture may have come to a frame of another origin with a message
    // from the site, or the focus may have been moved out of that frame before the action; and
    // a page of another site in a related window can navigate this one.
    judgement.frameMayAsk = !followed && request.otherOriginsInReach;
    if (request.questionOpen)
        return verdict(HandOverVerdict::questionOpen);
    if (!request.hasProgram)
        return verdict(HandOverVerdict::noProgram);
    // With frameMayAsk set the stored permission is not even looked up, so a site with "Always
    // allow" still leads to a question.
    if (!judgement.frameMayAsk && handOverAllowed(settings, judgement.site, request.scheme))
        return verdict(HandOverVerdict::open);
    return verdict(HandOverVerdict::ask);
}
} // namespace quillmere

// The per-site settings and their file format.
#include "core/site_settings.hpp"

namespace quillmere
{
namespace
{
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
        // The second test refuses empty brackets, "[]".
        if (close == std::string_view::npos || close == 1)
            return false;
        for (i = 1; i < close; ++i)
        {
            const char c = text[i];
            // Only the characters are checked, not that they form an address; "[::1]" passes and
            // upper-case digits do not.
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'))
                return false;
        }
        // Both branches leave i just past the host, where the text must end or a port begin.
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
    // After a bracket anything may stand here, so the colon is tested again. The port needs one to
    // five digits: "a.example:" and "a.example:123456" are refused.
    if (text[i] != ':' || i + 1 == text.size() || text.size() - i - 1 > 5)
        return false;
    for (++i; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

std::string_view trimmed(std::string_view line) noexcept
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    // The carriage return is dropped at the end only, so lines ending in CR LF read like those
    // ending in LF.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The next space-separated word of `line`, taken off its front.
std::string_view nextWord(std::string_view& line) noexcept
{
    // With nothing left, both the word and the rest come out empty, so parseText can take three
    // words in a row and test afterwards.
    line = trimmed(line);
    const std::size_t end = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    return word;
}

// set accepts no space in an origin or a name, so a stored key holds exactly one and can be split
// again in only one way. get and erase need no checks of their own: a malformed origin or name
// matches no stored key.
std::string keyOf(std::string_view origin, std::string_view name)
{
    std::string key(origin);
    key += ' ';
    key += name;
    return key;
}
} // namespace

bool SiteSettings::canRemember(std::string_view origin) noexcept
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

bool SiteSettings::isWord(std::string_view word) noexcept
{
    // Names and values share this rule. With no space or line break allowed, a setting stays one
    // line of three words when text() writes it.
    if (word.empty() || word.size() > longestWord)
        return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
              c == '+' || c == '-'))
            return false;
    return true;
}

namespace
{
// What reading a text found besides its settings.
struct Reading
{
    std::size_t settingLines = 0; // lines taken as settings
    std::size_t otherLines = 0;   // neither a setting, a comment nor blank
    bool overflowed = false;      // a setting was left out because the store was full
};

// Each line goes through set, so a file obeys the same rules as a change made while running, and
// the later of two lines for one setting wins. When set refuses words that are all valid, only a
// full store is left as the reason, which tells overflow from a malformed line.
SiteSettings parseText(std::string_view text, Reading& reading)
{
    SiteSettings settings;
    while (!text.empty())
    {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // The text moves on before any continue below, or a skipped line would be read forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string_view origin = nextWord(line);
        const std::string_view name = nextWord(line);
        const std::string_view value = nextWord(line);
        // An empty value means fewer than three words; anything still in the line means more.
        if (!trimmed(line).empty() || value.empty())
        {
            ++reading.otherLines; // not three words
            continue;
        }
        // A full store still takes later values for settings it holds.
        if (settings.set(origin, name, value))
            ++reading.settingLines;
        else if (SiteSettings::canRemember(origin) && SiteSettings::isWord(name) &&
                 SiteSettings::isWord(value))
            reading.overflowed = true;
        else
            ++reading.otherLines;
    }
    return settings;
}
} // namespace

SiteSettings SiteSettings::parse(std::string_view text)
{
    // The findings are dropped here: parse keeps whatever lines it could take, where read may
    // refuse the whole text.
    Reading reading;
    return parseText(text, reading);
}

std::optional<SiteSettings> SiteSettings::read(std::string_view text)
{
    if (text.size() > largestText || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    Reading reading;
    SiteSettings settings = parseText(text, reading);
    // A store that left settings out would lose them for good once written back, so overflow
    // refuses the text. So does a text with other lines but no setting. An empty text or one of
    // comments alone gives an empty store, and a single good setting is enough for bad lines to be
    // skipped.
    if (reading.overflowed || (reading.settingLines == 0 && reading.otherLines > 0))
        return std::nullopt;
    return settings;
}

std::string SiteSettings::text() const
{
    std::string out(heading);
    // The key is already "origin name", so adding the value makes the three words parseText
    // expects.
    for (const auto& [key, value] : values_)
        out += key + " " + value + "\n";
    return out;
}

std::optional<std::string> SiteSettings::get(std::string_view origin, std::string_view name) const
{
    const auto found = values_.find(keyOf(origin, name));
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

bool SiteSettings::set(std::string_view origin, std::string_view name, std::string_view value)
{
    if (!canRemember(origin) || !isWord(name) || !isWord(value))
        return false;
    std::string key = keyOf(origin, name);
    // Looking for the key comes before the limit, so a full store can still change a setting it
    // holds, say from allow to block.
    if (const auto found = values_.find(key); found != values_.end())
    {
        found->second = value;
        return true;
    }
    if (values_.size() >= limit)
        return false;
    values_.emplace(std::move(key), value);
    return true;
}

std::vector<std::string> SiteSettings::originsWith(std::string_view name,
                                                   std::string_view value) const
{
    std::vector<std::string> origins;
    for (const auto& [key, kept] : values_)
    {
        // "origin name": an origin has no space in it.
        const std::size_t space = key.find(' ');
        // The whole name is compared, not a prefix. Keys are unique, so an origin appears at most
        // once in the result.
        if (kept == value && std::string_view(key).substr(space + 1) == name)
            origins.push_back(key.substr(0, space));
    }
    return origins;
}

bool SiteSettings::erase(std::string_view origin, std::string_view name)
{
    return values_.erase(keyOf(origin, name)) != 0;
}

bool SiteSettings::apply(const SiteChange& change)
{
    // A change without a value removes the setting. False then means there was none to remove;
    // with a value it means that set refused it.
    return change.value ? set(change.origin, change.name, *change.value)
                        : erase(change.origin, change.name);
}
} // namespace quillmere

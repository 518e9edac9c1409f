// What the user decided for each site, kept in one small text file in the profile: which
// permissions a site was given or refused, its zoom level, and which schemes it may open in
// another program without asking. The format is one "origin name value" a line, read and written
// here, apart from any engine, so it is tested without one.
//
// Names and values are short words of lower-case letters, digits and ".:+-" (for example
// "permission:notifications allow", "zoom 1.25", "open-scheme:mailto allow"); what they mean is
// up to the feature that keeps them. Only http and https origins are kept: a local file page or a
// sandboxed page ("null") is not a site that a choice could stay with.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
// One change the user made, kept apart from the settings so that it can be applied to the file
// as another program left it: a value to keep, or none to forget the setting.
struct SiteChange
{
    std::string origin;
    std::string name;
    std::optional<std::string> value;
};

class SiteSettings
{
  public:
    // At most this many settings are kept; reading stops there and adding beyond it fails.
    static constexpr std::size_t limit = 5000;
    static constexpr std::size_t longestOrigin = 300;
    static constexpr std::size_t longestWord = 100; // a name or a value
    // The first line of the file's text.
    static constexpr std::string_view heading =
        "# What was decided for each site: origin setting value\n";
    // The longest text that `text` can give: a full store of settings as long as they can be.
    static constexpr std::size_t largestText =
        heading.size() + limit * (longestOrigin + 1 + longestWord + 1 + longestWord + 1);

    // Whether a choice for `origin` ("scheme://host[:port]", http or https) can be remembered.
    static bool canRemember(std::string_view origin) noexcept;
    // Whether `word` can stand as a setting's name or value.
    static bool isWord(std::string_view word) noexcept;

    // Reads the file's text: "#" lines and blank lines are skipped, and so is every line that is
    // not a setting, so a damaged file only loses its damaged lines. A later line for the same
    // origin and name wins.
    static SiteSettings parse(std::string_view text);
    // Reads a file's text as `parse` does, or nothing when the text cannot have been written by
    // a store, so that writing over it could lose what it holds: larger than `largestText`,
    // with a NUL byte, with more settings than a store keeps, or with lines of which none is a
    // setting.
    static std::optional<SiteSettings> read(std::string_view text);

    // The file's text: a comment line, then one setting a line in a fixed order.
    std::string text() const;

    // The value of `name` for `origin`, if one is kept.
    std::optional<std::string> get(std::string_view origin, std::string_view name) const;
    // Keeps `value` as `origin`'s `name`, in place of any earlier one; false when it cannot be
    // kept (see `canRemember` and `isWord`) or the store is full.
    bool set(std::string_view origin, std::string_view name, std::string_view value);
    // Forgets `origin`'s `name`; false when there was none.
    bool erase(std::string_view origin, std::string_view name);
    // Sets or erases as `change` says; false when the value cannot be kept or there was nothing
    // to erase.
    bool apply(const SiteChange& change);

    // The origins whose `name` is `value`, in the file's order.
    std::vector<std::string> originsWith(std::string_view name, std::string_view value) const;

    std::size_t size() const noexcept { return values_.size(); }

  private:
    std::map<std::string, std::string, std::less<>> values_; // "origin name" -> value
};
} // namespace quillmere

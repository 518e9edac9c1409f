// The per-site settings: what can be kept, and the file's text read back, damaged or too long.
#include "core/site_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
namespace
{
// Exercises the store of values keyed by origin and name, through direct calls, through its text
// form and through a list of changes. What set accepts must survive text and parse unchanged,
// because the text has one setting per line with blanks between the words. The tests also hold
// parse, which drops bad lines, apart from read, which can refuse a whole text.
TEST(SiteSettings, KeepsOneValuePerOriginAndNameAndRefusesWhatIsNotASiteOrAWord)
{
    SiteSettings settings;
    EXPECT_TRUE(settings.set("https://quillmere.app", "permission:notifications", "allow"));
    EXPECT_TRUE(settings.set("https://quillmere.app", "zoom", "1.25"));
    EXPECT_TRUE(settings.set("https://quillmere.app", "zoom", "1.5")) << "a new value replaces";
    EXPECT_TRUE(settings.set("http://[::1]:8080", "zoom", "0.9"));
    // Four calls succeeded, but the second zoom replaced the first: two settings for one origin
    // and one for the other.
    EXPECT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings.get("https://quillmere.app", "zoom"), "1.5");
    EXPECT_FALSE(settings.get("http://quillmere.app", "zoom")) << "per origin";
    EXPECT_FALSE(settings.get("https://quillmere.app", "permission:geolocation")) << "per name";

    // Blanks and line feeds are refused because they would split a word or a line in the text
    // form. The name with a NUL needs its explicit length, or the view would end at the NUL and
    // test plain "zo".
    const struct
    {
        std::string_view origin, name, value;
    } refused[] = {
        {"null", "zoom", "1.5"},               // a sandboxed page
        {"file://", "zoom", "1.5"},            // every local file would share it
        {"", "zoom", "1.5"},                   //
        {"https://a.example/", "zoom", "1.5"}, // not an origin
        {"https://A.example", "zoom", "1.5"},  // origins are lower case
        {"ftp://a.example", "zoom", "1.5"},    //
        {"https://a.example:123456", "zoom", "1"},
        {"https://a.example", "", "1.5"},
        {"https://a.example", "zo om", "1.5"},
        {"https://a.example", "Zoom", "1.5"},
        {"https://a.example", "zoom", ""},
        {"https://a.example", "zoom", "1.5\n"},
        {"https://a.example", std::string_view("zo\0om", 6), "1.5"},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(settings.set(r.origin, r.name, r.value)) << r.origin << " " << r.name;
    // Every letter here is allowed, so only the length can be the reason for refusal.
    EXPECT_FALSE(settings.set("https://a.example", std::string(101, 'a'), "1"));

    // erase reports whether there was something to remove, so the same call fails the second time
    // and the size drops from 3 to 2 only once.
    EXPECT_TRUE(settings.erase("https://quillmere.app", "zoom"));
    EXPECT_FALSE(settings.erase("https://quillmere.app", "zoom"));
    EXPECT_EQ(settings.size(), 2u);
}

TEST(SiteSettings, ReadsWhatItWroteAndOnlyLosesDamagedLines)
{
    SiteSettings settings;
    settings.set("https://quillmere.app", "open-scheme:mailto", "allow");
    settings.set("http://127.0.0.1:8080", "permission:media", "block");
    const SiteSettings read = SiteSettings::parse(settings.text());
    // Comparing the texts checks origins, names and values in one go.
    EXPECT_EQ(read.text(), settings.text());
    EXPECT_EQ(read.size(), 2u);

    // Only the a.example lines and the d.example line hold exactly three words with a valid
    // origin. The line without a value, the one with a fourth word and the "null" origin are
    // dropped without harming their neighbours.
    const SiteSettings damaged = SiteSettings::parse(
        "# comment\r\n\n  https://a.example   zoom   1.25  \r\nhttps://b.example zoom\n"
        "null zoom 1.5\nhttps://c.example zoom 1.5 extra\nhttps://a.example zoom 2\n"
        "https://d.example\tzoom\t0.5");
    EXPECT_EQ(damaged.size(), 2u) << damaged.text();
    EXPECT_EQ(damaged.get("https://a.example", "zoom"), "2") << "a later line wins";
    EXPECT_EQ(damaged.get("https://d.example", "zoom"), "0.5") << "tabs; no final line feed";

    std::string many;
    // Five distinct origins more than fit; parse keeps to the limit instead of failing.
    for (std::size_t i = 0; i < SiteSettings::limit + 5; ++i)
        many += "https://h" + std::to_string(i) + ".example zoom 1.1\n";
    SiteSettings full = SiteSettings::parse(many);
    EXPECT_EQ(full.size(), SiteSettings::limit);
    EXPECT_FALSE(full.set("https://one-more.example", "zoom", "1.1"));
    // Replacing a value adds no entry, so the limit does not stand in its way.
    EXPECT_TRUE(full.set("https://h0.example", "zoom", "1.5")) << "a full store still changes";
}

// An origin of exactly the longest length, different for each `i`.
std::string longestOrigin(std::size_t i)
{
    const std::string number = std::to_string(i);
    return "https://" + std::string(SiteSettings::longestOrigin - 8 - number.size(), 'h') + number;
}

TEST(SiteSettings, ReadsAnythingAStoreWritesAndRefusesWhatNoStoreWrote)
{
    SiteSettings full;
    const std::string name(SiteSettings::longestWord, 'n');
    const std::string value(SiteSettings::longestWord, 'v');
    // Fills every entry with words of the greatest length, which gives the largest text a store
    // can write. ASSERT stops at the first refusal, since the sizes below mean nothing for a store
    // that is not full.
    for (std::size_t i = 0; i < SiteSettings::limit; ++i)
        ASSERT_TRUE(full.set(longestOrigin(i), name, value)) << i;
    const std::string largest = full.text();
    // Equality, not an upper bound: a change to the heading or the line format that alters the
    // length must alter largestText too.
    EXPECT_EQ(largest.size(), SiteSettings::largestText);
    EXPECT_GT(largest.size(), std::size_t{1} << 21) << "well past the old 1 MiB cap";
    const std::optional<SiteSettings> read = SiteSettings::read(largest);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), largest);

    std::string overflowing = largest;
    overflowing += "https://one-more.example zoom 1.1\n";
    std::string tooLong = largest;
    // A comment adds two bytes but no setting, so the length alone must cause the refusal.
    tooLong += "#\n";
    // Damage is tolerated while at least one setting remains, and a text with nothing but comments
    // and blanks counts as empty. Other lines without a single setting mean a foreign file. The
    // count 29 carries the NUL along: 27 characters up to the first line feed, then the NUL and
    // another line feed.
    const struct
    {
        std::string_view name;
        std::string text;
        bool readable;
    } cases[] = {
        {"empty", "", true},
        {"only comments and blank lines", "# note\n\n  \n", true},
        {"one damaged line among settings", "junk\nhttps://a.example zoom 1.1\n", true},
        {"longer than any store writes", tooLong, false},
        {"a setting more than a store keeps", overflowing, false},
        {"a NUL byte", std::string("https://a.example zoom 1.1\n\0\n", 29), false},
        {"no line a setting", "<html>\n<body>not ours</body>\n", false},
        {"settings of another kind only", "file:///home zoom 1.1\nnull zoom 2\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteSettings::read(c.text).has_value(), c.readable) << c.name;
}

TEST(SiteSettings, ChangesApplyInOrderToTheFileAsItIs)
{
    // What another program left in the file since this one read it.
    SiteSettings file = SiteSettings::parse(
        "https://a.example zoom 1.1\nhttps://b.example permission:camera block\n");
    // A change without a value forgets the setting. c.example comes twice to show that the later
    // change wins.
    const SiteChange changes[] = {
        {"https://c.example", "zoom", "1.25"},
        {"https://a.example", "zoom", std::nullopt},
        {"https://c.example", "zoom", "1.5"},
        {"https://d.example", "zoom", std::nullopt}, // nothing to forget
        {"file://", "zoom", "2"},                    // not a site
    };
    std::vector<bool> applied;
    for (const SiteChange& change : changes)
        applied.push_back(file.apply(change));
    // A replacement counts as applied; forgetting what is not there and naming an invalid site do
    // not, and neither stops the rest.
    EXPECT_EQ(applied, (std::vector<bool>{true, true, true, false, false}));
    // The b.example line, which no change mentions, must survive.
    EXPECT_EQ(file.text(), std::string(SiteSettings::heading) +
                               "https://b.example permission:camera block\n"
                               "https://c.example zoom 1.5\n");
}
} // namespace
} // namespace quillmere

// The permission choices kept per site, what they answer, and what the question says.
#include "core/permission_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
namespace
{
constexpr const char* site = "https://a.example";

TEST(PermissionRules, AStoredValueIsAChoiceOnlyWhenItIsAllowOrBlock)
{
    // Camera and microphone are asked for together by one call, so their stored values have to be
    // merged into one choice.
    const PermissionSet both = PermissionSet(Permission::camera) | Permission::microphone;
    const struct
    {
        const char* camera;     // the stored value, or null for none
        const char* microphone; //
        PermissionSet asked;
        // A block on one member decides for the whole set, even when the other has no value. Allow
        // needs each member allowed, so "allow" beside nothing gives ask. A value that is neither
        // word, such as "yes", counts as no value, and an empty set gives ask instead of passing
        // as allowed because nothing in it objects.
        PermissionChoice choice;
    } cases[] = {
        {nullptr, nullptr, Permission::camera, PermissionChoice::ask},
        {"allow", nullptr, Permission::camera, PermissionChoice::allow},
        {"block", nullptr, Permission::camera, PermissionChoice::block},
        {"yes", nullptr, Permission::camera, PermissionChoice::ask},
        {"allow", "allow", both, PermissionChoice::allow},
        {"allow", nullptr, both, PermissionChoice::ask},
        {"allow", "block", both, PermissionChoice::block},
        {nullptr, "block", both, PermissionChoice::block},
        {"allow", "allow", Permission::screen, PermissionChoice::ask},
        {"allow", "allow", PermissionSet(), PermissionChoice::ask},
    };
    for (const auto& c : cases)
    {
        SiteSettings settings;
        if (c.camera)
            settings.set(site, "permission:camera", c.camera);
        if (c.microphone)
            settings.set(site, "permission:microphone", c.microphone);
        const PermissionChoice choice = storedChoice(settings, site, c.asked);
        EXPECT_EQ(choice, c.choice)
            << (c.camera ? c.camera : "-") << " " << (c.microphone ? c.microphone : "-");
        // The same settings must not answer for an origin they hold nothing about, whatever the
        // first site chose.
        EXPECT_EQ(storedChoice(settings, "https://b.example", c.asked), PermissionChoice::ask)
            << "per origin";
    }
}

TEST(PermissionRules, WhileAFrameOfAnotherOriginMayBeInThePageNoAnswerOfTheSiteReachesIt)
{
    // The site's own answer, as its documents' `Notification.permission` says it.
    EXPECT_EQ(queryAnswer(PermissionChoice::allow), QueryAnswer::granted);
    EXPECT_EQ(queryAnswer(PermissionChoice::block), QueryAnswer::denied);
    EXPECT_EQ(queryAnswer(PermissionChoice::ask), QueryAnswer::prompt);

    // The second argument of askableOfTopSite says whether a frame of another origin may be in the
    // page; for the sets in this loop it makes no difference.
    const PermissionSet both = PermissionSet(Permission::camera) | Permission::microphone;
    for (PermissionSet asked :
         {PermissionSet(Permission::notifications), PermissionSet(Permission::geolocation), both,
          PermissionSet(Permission::screen)})
    {
        EXPECT_TRUE(askableOfTopSite(asked, false));
        EXPECT_TRUE(askableOfTopSite(asked, true)) << "the engine keeps such frames out";
    }
    EXPECT_TRUE(askableOfTopSite(Permission::clipboardRead, false));
    // Reading the clipboard is the exception: the top site can be asked for it only while no such
    // frame may be there.
    EXPECT_FALSE(askableOfTopSite(Permission::clipboardRead, true));
    // One member that cannot be asked for holds back the whole set: the camera alone would pass
    // here, but not together with the clipboard.
    EXPECT_FALSE(
        askableOfTopSite(PermissionSet(Permission::clipboardRead) | Permission::camera, true));
}

// The engine lets a frame show notifications by its own origin's answer, in any page, and does
// not say which document shows one: a page with a frame of an allowed origin shows none.
TEST(PermissionRules, APageShowsNoNotificationWhileAFrameOfAnAllowedOriginMayBeInIt)
{
    // Only b's entry can silence a page. The block of c and d's allowed camera are there to show
    // that neither another answer nor another permission counts.
    SiteSettings settings;
    settings.set("https://b.example", "permission:notifications", "allow");
    settings.set("https://c.example", "permission:notifications", "block");
    settings.set("https://d.example", "permission:camera", "allow");
    const struct
    {
        std::vector<std::string> others;
        // Set when the page may hold origins it has no name for. They cannot be looked up in the
        // settings, so they count as if one of them were allowed.
        bool unnamed;
        // One allowed origin is enough, wherever it stands in the list. Origins are compared
        // whole: b's answer covers neither its port 8443 nor its http address, so the page with
        // those two still shows notifications.
        bool shows;
    } cases[] = {
        {{}, false, true},
        {{"https://c.example", "https://d.example", "null", "data://"}, false, true},
        {{"https://c.example", "https://b.example"}, false, false},
        {{"https://b.example:8443", "http://b.example"}, false, true},
        {{}, true, false},
    };
    for (const auto& c : cases)
    {
        // Put together only for the failure message.
        std::string others;
        for (const std::string& origin : c.others)
            others += origin + " ";
        EXPECT_EQ(pageMayShowNotifications(settings, c.others, c.unnamed), c.shows)
            << others << c.unnamed;
    }
}

TEST(PermissionRules, AnAnswerIsKeptForEachRememberedPermissionOfASite)
{
    SiteSettings settings;
    // One answer to a question about two permissions is stored as two separate values, so each can
    // change later without the other.
    EXPECT_TRUE(rememberChoice(settings, site,
                               PermissionSet(Permission::camera) | Permission::microphone, true));
    EXPECT_EQ(settings.get(site, "permission:camera"), "allow");
    EXPECT_EQ(settings.get(site, "permission:microphone"), "allow");
    // Overwrites the camera's value and leaves the microphone allowed, which the choices read back
    // at the end confirm.
    EXPECT_TRUE(rememberChoice(settings, site, Permission::camera, false)) << "a new answer";
    EXPECT_EQ(settings.get(site, "permission:camera"), "block");
    // The brackets and colons of this origin are part of the name it is kept under, and it has to
    // come back unchanged in the list below.
    EXPECT_TRUE(rememberChoice(settings, "http://[::1]:8080", Permission::notifications, true));
    EXPECT_TRUE(rememberChoice(settings, "https://b.example", Permission::notifications, false));
    EXPECT_TRUE(rememberChoice(settings, "https://c.example", Permission::notifications, true));

    EXPECT_FALSE(rememberChoice(settings, site, Permission::screen, true)) << "never kept";
    EXPECT_FALSE(rememberChoice(settings, "null", Permission::camera, true)) << "not a site";
    EXPECT_FALSE(rememberChoice(settings, "file://", Permission::camera, true)) << "not a site";
    // The three refused answers must leave no trace. What remains is camera and microphone for the
    // first site and one notifications value each for [::1], b and c: five entries, the changed
    // camera answer counting once.
    EXPECT_EQ(settings.size(), 5u) << settings.text();

    EXPECT_EQ(originsWithChoice(settings, Permission::notifications, PermissionChoice::allow),
              (std::vector<std::string>{"http://[::1]:8080", "https://c.example"}));
    EXPECT_EQ(originsWithChoice(settings, Permission::notifications, PermissionChoice::block),
              std::vector<std::string>{"https://b.example"});
    // Ask is what the absence of a value means, so no stored entry can be listed for it.
    EXPECT_TRUE(
        originsWithChoice(settings, Permission::notifications, PermissionChoice::ask).empty());
    EXPECT_EQ(originsWithChoice(settings, Permission::camera, PermissionChoice::block),
              std::vector<std::string>{site});
    // What the file keeps is read back as the same choices.
    const SiteSettings read = SiteSettings::parse(settings.text());
    // The camera was first allowed and then blocked; the saved text must carry the later answer.
    EXPECT_EQ(storedChoice(read, site, Permission::camera), PermissionChoice::block);
    EXPECT_EQ(storedChoice(read, site, Permission::microphone), PermissionChoice::allow);
}

TEST(PermissionRules, NamesAndQuestions)
{
    // The setting is the name behind "permission:", and kept choices are looked up by it. Renaming
    // one would make the choices stored under the old name read as ask. The screen has a setting
    // as well, although rememberChoice refuses to store it.
    const struct
    {
        Permission permission;
        const char* name;
        const char* setting;
    } names[] = {
        {Permission::notifications, "notifications", "permission:notifications"},
        {Permission::geolocation, "geolocation", "permission:geolocation"},
        {Permission::camera, "camera", "permission:camera"},
        {Permission::microphone, "microphone", "permission:microphone"},
        {Permission::clipboardRead, "clipboard-read", "permission:clipboard-read"},
        {Permission::screen, "screen", "permission:screen"},
    };
    for (const auto& n : names)
    {
        EXPECT_EQ(permissionName(n.permission), n.name);
        EXPECT_EQ(permissionSetting(n.permission), n.setting);
        // The setting serves as a key in SiteSettings, so it has to fit what that class accepts as
        // a word.
        EXPECT_TRUE(SiteSettings::isWord(permissionSetting(n.permission))) << n.setting;
        // Name and permission have to map back to each other, so a new permission needs an entry
        // in both directions.
        EXPECT_EQ(permissionNamed(n.name), n.permission);
    }
    // Names match exactly: a capital letter or the setting's prefix is enough to be refused, and
    // an unknown name gives no permission instead of a default one.
    for (const char* other : {"push", "midi", "Camera", "", "permission:camera"})
        EXPECT_FALSE(permissionNamed(other)) << other;

    using W = PermissionWish;
    // Camera and microphone merge into one wish when both are in the set, but the microphone stays
    // a wish of its own beside the screen. The order of the wishes is fixed by the function, not
    // by how the set was put together: screen | microphone still lists the microphone first. An
    // empty set gives no wishes, so there is nothing to put in a question.
    const struct
    {
        PermissionSet asked;
        std::vector<PermissionWish> wishes;
    } questions[] = {
        {Permission::notifications, {W::showNotifications}},
        {Permission::geolocation, {W::knowLocation}},
        {Permission::camera, {W::useCamera}},
        {Permission::microphone, {W::useMicrophone}},
        {PermissionSet(Permission::microphone) | Permission::camera, {W::useCameraAndMicrophone}},
        {Permission::clipboardRead, {W::seeClipboard}},
        {Permission::screen, {W::shareScreen}},
        {PermissionSet(Permission::screen) | Permission::microphone,
         {W::useMicrophone, W::shareScreen}},
        {PermissionSet(Permission::notifications) | Permission::camera | Permission::microphone,
         {W::showNotifications, W::useCameraAndMicrophone}},
        {{}, {}},
    };
    for (const auto& q : questions)
        EXPECT_EQ(permissionWishes(q.asked), q.wishes);
}
} // namespace
} // namespace quillmere

// The engine policy: the acceleration choice as a table, the render-node probe against small
// sysfs-like folders, and the choice and the features turned on reaching a real web view through
// the control's `embed`.
#include "gtk/browser_control.hpp"
#include "gtk/engine_policy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

TEST(EnginePolicy, AccelerationChoice)
{
    struct Case
    {
        const char* name;
        EngineFacts facts;
        AccelerationChoice expected;
    };
    const std::vector<Case> cases = {
        {"no GPU", {false, false, false}, AccelerationChoice::never},
        {"GPU", {true, false, false}, AccelerationChoice::engineDefault},
        {"GPU, user forces software GL", {true, true, false}, AccelerationChoice::never},
        {"no GPU, user chose compositing", {false, false, true}, AccelerationChoice::engineDefault},
        {"software GL forced, user chose compositing",
         {false, true, true},
         AccelerationChoice::engineDefault},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseAcceleration(c.facts), c.expected) << c.name;
}

// A folder laid out as /sys/class/drm and /dev/dri are: `renderD<n>/device/driver` links to a
// folder named after the kernel driver, and the device files sit in a folder of their own.
class RenderNodes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quillmere-drm-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "class");
        fs::create_directories(root_ / "dev");
        fs::create_directories(root_ / "drivers");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A render node; an empty driver leaves out the driver link, and `device` the device file.
    void node(const std::string& name, const std::string& driver, bool device = true)
    {
        fs::create_directories(root_ / "class" / name / "device");
        if (!driver.empty())
        {
            fs::create_directories(root_ / "drivers" / driver);
            fs::create_symlink(root_ / "drivers" / driver,
                               root_ / "class" / name / "device" / "driver");
        }
        if (device)
            std::ofstream(root_ / "dev" / name).put('\n');
    }
    bool probe() const
    {
        return hasHardwareRenderNode((root_ / "class").string(), (root_ / "dev").string());
    }

    fs::path root_;
};

TEST_F(RenderNodes, GpuDriverWithItsDeviceCounts)
{
    node("card0", "i915");
    node("renderD128", "i915");
    EXPECT_TRUE(probe());
}

TEST_F(RenderNodes, AnyGpuAmongSoftwareNodesCounts)
{
    node("renderD128", "vgem");
    node("renderD129", "amdgpu");
    EXPECT_TRUE(probe());
}

TEST_F(RenderNodes, NothingUsableIsSoftware)
{
    EXPECT_FALSE(probe()) << "no nodes at all";
    node("card0", "i915"); // a display node, no render node
    node("renderD128", "vgem");
    node("renderD129", "vkms");
    node("renderD130", "");               // no driver bound
    node("renderD131", "nouveau", false); // no device file to open
    EXPECT_FALSE(probe());
    EXPECT_FALSE(hasHardwareRenderNode((root_ / "missing").string(), (root_ / "dev").string()));
}

// The choice reaches the view that `embed` makes, and the user's own WebKit switch wins.
class EmbeddedPolicy : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    WebKitHardwareAccelerationPolicy embeddedPolicy()
    {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
        {
            BrowserControl control;
            EXPECT_EQ(control.embed(GTK_WINDOW(window)), BrowserControl::EmbedResult::ready);
            if (control.webView())
                policy = webkit_settings_get_hardware_acceleration_policy(
                    webkit_web_view_get_settings(control.webView()));
            gtk_widget_destroy(window);
        }
        return policy;
    }
    static WebKitHardwareAccelerationPolicy enginePolicy()
    {
        WebKitSettings* settings = webkit_settings_new();
        const auto policy = webkit_settings_get_hardware_acceleration_policy(settings);
        g_object_unref(settings);
        return policy;
    }
};

TEST_F(EmbeddedPolicy, FollowsTheMachineAndTheUser)
{
    unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    unsetenv("WEBKIT_FORCE_COMPOSITING_MODE");
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    const bool gpu = hasHardwareRenderNode();
    EXPECT_EQ(embeddedPolicy(), gpu ? enginePolicy() : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
        << (gpu ? "a GPU render node is present" : "no GPU render node");

    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    EXPECT_EQ(embeddedPolicy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    setenv("WEBKIT_FORCE_COMPOSITING_MODE", "1", 1);
    EXPECT_EQ(embeddedPolicy(), enginePolicy()) << "the user's WebKit switch stands";
    unsetenv("WEBKIT_FORCE_COMPOSITING_MODE");
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

// Every feature the shell turns on is one this engine has, settled ("stable" or "mature", never an
// experiment), and on in the view `embed` makes, while WebKit's own default leaves it off.
TEST_F(EmbeddedPolicy, TurnsOnSettledFeaturesOnly)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    BrowserControl control;
    ASSERT_EQ(control.embed(GTK_WINDOW(window)), BrowserControl::EmbedResult::ready);
    WebKitSettings* shell = webkit_web_view_get_settings(control.webView());
    WebKitSettings* engine = webkit_settings_new();
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (const EngineFeature& wanted : enabledEngineFeatures())
    {
        WebKitFeature* found = nullptr;
        for (gsize index = 0; index < webkit_feature_list_get_length(all); ++index)
            if (std::strcmp(webkit_feature_get_identifier(webkit_feature_list_get(all, index)),
                            wanted.identifier) == 0)
                found = webkit_feature_list_get(all, index);
        ASSERT_NE(found, nullptr) << wanted.identifier << " is not a feature of this engine";
        const WebKitFeatureStatus status = webkit_feature_get_status(found);
        EXPECT_TRUE(status == WEBKIT_FEATURE_STATUS_STABLE ||
                    status == WEBKIT_FEATURE_STATUS_MATURE)
            << wanted.identifier << " has status " << status;
        EXPECT_FALSE(webkit_settings_get_feature_enabled(engine, found)) << wanted.identifier;
        EXPECT_TRUE(webkit_settings_get_feature_enabled(shell, found)) << wanted.identifier;
        EXPECT_GT(std::strlen(wanted.reason), 0u) << wanted.identifier;
    }
    EXPECT_TRUE(webkit_settings_get_enable_webrtc(shell));
    webkit_feature_list_unref(all);
    g_object_unref(engine);
    gtk_widget_destroy(window);
}
} // namespace
} // namespace quillmere

// The engine settings the shell chooses for WebKitGTK.
#include "gtk/engine_policy.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quillmere
{
namespace
{
// Features the engine has but keeps off that Chromium ships. Left off on purpose: the "preview",
// "testable" and "unstable" ones (experimental), WebGPU (preview, and needs a GPU),
// SpeechRecognition (WebKitGTK has no recognizer behind it), WebShareFileAPI (GTK has no share
// sheet, so the engine keeps navigator.share itself off), GamepadVibrationActuator, ImageCapture
// and MediaStreamTrackProcessing (hardware that the shell cannot try here), AllowWebGLInWorkers
// (WebGL runs on Mesa's software rasteriser here, untried in workers), SourceBufferChangeType (a
// switch WebKitGTK leaves to its embedders, untried with its GStreamer media backend),
// CanvasColorSpace (a display-p3 canvas fails with a TypeError in this build, without GL),
// SwitchControl and InputTypeColorEnhancements (Chromium has neither),
// UseGPUProcessForDOMRendering (changes the engine's processes, not what pages have), and Apple's
// PrivateClickMeasurementFraudPrevention.
constexpr std::array<EngineFeature, 10> features = {{
    {"StorageAPI", "navigator.storage with persist() and persisted(), as in Chromium"},
    {"StorageAPIEstimate", "navigator.storage.estimate(): a site's usage and quota"},
    {"FileSystem", "the origin-private file system (navigator.storage.getDirectory()), kept in "
                   "the profile; offline apps and SQLite in the browser use it"},
    {"FileSystemWritableStream", "FileSystemFileHandle.createWritable(), how a page writes a file "
                                 "of the origin-private file system outside a worker"},
    {"AccessHandle", "createSyncAccessHandle() in workers, which SQLite's browser build uses"},
    {"VerticalFormControls", "form controls in vertical writing modes, as Chromium draws them"},
    {"AltitudeAngle", "a pen's altitudeAngle on pointer events"},
    {"AzimuthAngle", "a pen's azimuthAngle on pointer events"},
    {"ScopedCustomElementRegistry", "new CustomElementRegistry(), for web components kept apart"},
    {"ScreenOrientationAPI", "screen.orientation, which Chromium has on the desktop too"},
}};

// Kernel drivers that offer a render node without any GPU behind it.
bool softwareOnlyDriver(std::string_view driver)
{
    return driver == "vgem" || driver == "vkms";
}

bool isSet(const char* name)
{
    // Set but empty counts as unset, while "0" counts as set: the value itself is not read.
    const char* value = std::getenv(name);
    return value && *value;
}

// Mesa reads its boolean switches as "1", "true" or "yes"; anything else leaves them off.
bool mesaSwitchOn(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return false;
    const std::string_view text = value;
    return text == "1" || text == "true" || text == "yes" || text == "TRUE" || text == "YES";
}
} // namespace

AccelerationChoice chooseAcceleration(const EngineFacts& facts) noexcept
{
    // Must come first: readEngineFacts skips the probe in this case, so hardwareRenderNode is
    // false here without meaning that no GPU exists.
    if (facts.compositingChosenByUser)
        return AccelerationChoice::engineDefault;
    // Forced software GL outweighs a usable GPU, since rendering would not reach it.
    if (facts.hardwareRenderNode && !facts.softwareGlForced)
        return AccelerationChoice::engineDefault;
    return AccelerationChoice::never;
}

bool hasHardwareRenderNode(const std::string& classFolder, const std::string& deviceFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // With the error code, a missing or unreadable folder ends in false here instead of an
    // exception.
    fs::directory_iterator entries(classFolder, error);
    if (error)
        return false;
    for (const fs::directory_entry& entry : entries)
    {
        const std::string name = entry.path().filename().string();
        // The folder also lists entries such as card0; renderD128 passes.
        if (name.rfind("renderD", 0) != 0)
            continue;
        // The link's last component is the driver's name: a target ending in drivers/i915 gives
        // "i915". A node without a readable link is skipped, and the next successful call clears
        // the error.
        const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", error);
        if (error || softwareOnlyDriver(driver.filename().string()))
            continue;
        const std::string device = deviceFolder + "/" + name;
        // One usable node is enough; a node this user may not open leaves the search going, as
        // another GPU may still qualify.
        if (access(device.c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

EngineFacts readEngineFacts()
{
    EngineFacts facts;
    facts.compositingChosenByUser =
        isSet("WEBKIT_DISABLE_COMPOSITING_MODE") || isSet("WEBKIT_FORCE_COMPOSITING_MODE");
    facts.softwareGlForced = mesaSwitchOn("LIBGL_ALWAYS_SOFTWARE");
    // The probe is only needed when the user has not decided.
    if (!facts.compositingChosenByUser && !facts.softwareGlForced)
        facts.hardwareRenderNode = hasHardwareRenderNode();
    // A false hardwareRenderNode can also mean "not probed", so read it together with the other
    // two facts.
    return facts;
}

void applyEnginePolicy(WebKitWebView* view)
{
    if (!view)
        return;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (chooseAcceleration(readEngineFacts()) == AccelerationChoice::never)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // An engine built without WebRTC takes the switch and leaves RTCPeerConnection out.
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // The engine's own list, so a feature that a later engine drops or renames is skipped.
    WebKitFeatureList* all = webkit_settings_get_all_features();
    const gsize count = all ? webkit_feature_list_get_length(all) : 0;
    for (gsize index = 0; index < count; ++index)
    {
        WebKitFeature* feature = webkit_feature_list_get(all, index);
        const char* identifier = webkit_feature_get_identifier(feature);
        for (const EngineFeature& wanted : features)
            if (identifier && std::strcmp(identifier, wanted.identifier) == 0)
                webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    if (all)
        webkit_feature_list_unref(all);
}

std::span<const EngineFeature> enabledEngineFeatures() noexcept
{
    return features;
}

void applyContextPolicy(WebKitWebContext* context)
{
    if (!context)
        return;
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    // Goes with the cookie policy above: tracking prevention, when on, can block third-party
    // cookies by its own rules.
    webkit_website_data_manager_set_itp_enabled(data, FALSE);
}
} // namespace quillmere

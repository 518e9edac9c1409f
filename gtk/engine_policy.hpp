// The engine settings the shell chooses for WebKitGTK, and the facts they rest on. The choice
// is a pure function of those facts; reading the facts and applying the choice are thin edges.
#pragma once

#include <webkit2/webkit2.h>

#include <span>
#include <string>

namespace quillmere
{
// What decides the hardware-acceleration policy.
struct EngineFacts
{
    // A DRM render node of a GPU driver is there and this user may open it. WebKit renders
    // through the render node itself (not through the X or Wayland server), so this is what
    // decides whether its GL is a GPU or Mesa's software rasteriser.
    bool hardwareRenderNode = false;
    // The user asked Mesa for software GL (LIBGL_ALWAYS_SOFTWARE).
    bool softwareGlForced = false;
    // The user chose WebKit's compositing themselves (WEBKIT_DISABLE_COMPOSITING_MODE or
    // WEBKIT_FORCE_COMPOSITING_MODE): their choice stands.
    bool compositingChosenByUser = false;
};

enum class AccelerationChoice
{
    engineDefault, // leave WebKit's own policy (accelerated compositing)
    never,         // composite in software, without GL
};

// Without a GPU, WebKit's accelerated compositing runs on llvmpipe, whose shader compiling
// holds the first frame back for about a second and whose buffers cost memory; drawing without
// GL puts the same frame on the screen sooner. With a GPU, acceleration stays on.
AccelerationChoice chooseAcceleration(const EngineFacts& facts) noexcept;

// True when a render node in `classFolder` (sysfs' drm class, `renderD<n>` entries whose
// `device/driver` link names the kernel driver) belongs to a GPU driver rather than a
// software-only one (vgem, vkms), and its device file in `deviceFolder` opens for reading and
// writing. Costs a directory listing and a few small system calls; creates no GL context.
bool hasHardwareRenderNode(const std::string& classFolder = "/sys/class/drm",
                           const std::string& deviceFolder = "/dev/dri");

// The facts of this machine and this process's environment.
EngineFacts readEngineFacts();

// A feature of the engine (one of webkit_settings_get_all_features) that WebKit keeps off and
// the shell turns on, because a page in WebView2 has it.
struct EngineFeature
{
    const char* identifier; // webkit_feature_get_identifier
    const char* reason;
};

// The features the shell turns on: each is "stable" or "mature" in the engine, Chromium has
// it, and it works inside the web process's sandbox without a GPU. What pages keep through them
// stays in the profile, with the rest of the site's data.
std::span<const EngineFeature> enabledEngineFeatures() noexcept;

// Applies the shell's engine settings to a new web view, before it loads anything: the
// acceleration policy, WebRTC with media capture on, as in WebView2 (camera and microphone are
// asked for, see PermissionPrompts), and the features above.
void applyEnginePolicy(WebKitWebView* view);

// Applies the shell's settings to a new web context's data, before it loads anything: cookies of
// every site are kept, those of a frame from another site too, and WebKit's tracking prevention
// stays off, as in WebView2's default profile (sign-in and payment frames need them).
void applyContextPolicy(WebKitWebContext* context);
} // namespace quillmere

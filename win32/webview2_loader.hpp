// Obtains WebView2's environment-creation entry point: from WebView2Loader.dll on the library
// search path, or else from the copy of the loader built into this executable.
#pragma once

#include "win32/webview2.hpp"

#include <string>
#include <string_view>

namespace quillmere
{
struct LoaderLookup
{
    CreateCoreWebView2EnvironmentWithOptionsFunction function = nullptr;
    std::string error; // empty on success
};

// Tries WebView2Loader.dll from disk on every call; when that fails, falls back on the built-in
// copy, which the system loads from a verified per-user file in `folder` (UTF-8; created when
// missing). A relative `folder`, or one that is not on a local volume (a share, a device path, a
// drive letter for a share), is not used: its last element is taken inside the user's local
// application-data folder as the system knows it (FOLDERID_LocalAppData). The fallback runs at most
// once per process, with the folder of that call, and its outcome (found or failed) is kept. On
// total failure `error` is "Unable to load WebView2Loader.dll from disk: <disk reason> -- or from
// memory: <fallback reason>".
LoaderLookup findCreateEnvironment(std::string_view folder) noexcept;
} // namespace quillmere

// The launch sequence's decisions, as pure functions: which address to open, where the browser
// profile lives, which addresses the page function hands to the default browser, and the text
// of the fallback message.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{
// The product variant that pages and the web app see: the marker's value and the app address's
// `source`. Each shell is a variant of its own; a variant name is a plain lower-case word.
inline constexpr std::string_view windowsVariant = "windows";
inline constexpr std::string_view linuxVariant = "linux";
inline constexpr std::string_view overrideVariable = "QUILLMERE_URL";
inline constexpr std::string_view profileVariable = "LOCALAPPDATA";
inline constexpr std::string_view pageFunctionName = "quillmereOpenExternal";
inline constexpr std::string_view windowTitle = "Quillmere";
inline constexpr std::string_view fallbackCaption = "Quillmere";
inline constexpr unsigned fallbackStyle = 64; // MB_OK | MB_ICONINFORMATION
inline constexpr std::string_view runtimeVendorDomain = "microsoft.com";
inline constexpr int minimumWidth = 900;
inline constexpr int minimumHeight = 600;

// The product origin followed by the app path, "/app?source=" and the variant.
std::string appAddress(std::string_view productOrigin, std::string_view variant = windowsVariant);

// The script that marks every document: "window.quillmereApp = '<variant>';".
std::string markerScript(std::string_view variant = windowsVariant);

// The override when it holds at least one character (verbatim, untrimmed), else the app address.
std::string chooseAddress(std::string_view overrideValue, std::string_view appAddress);

// The browser profile folder: LOCALAPPDATA, "Quillmere", "WebView", joined and cleaned.
std::string profileFolder(std::string_view localAppData);

// Whether the page function hands `address` to the default browser: it begins with "http://" or
// "https://", the scheme compared without regard to case, and holds no NUL.
bool isWebAddress(std::string_view address);

// The two-paragraph fallback message.
std::string fallbackMessage();
} // namespace quillmere

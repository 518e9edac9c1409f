// The WebView2 loader image built into the executable, if any.
#pragma once

#include <cstdint>
#include <span>

namespace quillmere
{
// The bytes of the built-in loader DLL; empty when the executable carries none.
std::span<const std::uint8_t> embeddedLoaderImage() noexcept;
} // namespace quillmere

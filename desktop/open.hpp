// Hands an address to the operating system's default handler.
#pragma once

#include <string_view>

namespace quillmere
{
// Opens `address` with the default handler for it ("open" verb, shown normally). Failures are
// not reported; an address holding a NUL opens nothing, since the call would see only its start.
void open(std::string_view address) noexcept;
} // namespace quillmere

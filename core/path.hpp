// Lexical Windows path handling: joining pieces and cleaning the result, without touching the
// file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmere
{
// Joins the pieces in order: an empty piece adds nothing; after a trailing separator the next
// piece loses its leading separators; after a trailing colon (a bare drive) it follows
// directly; otherwise one backslash goes between. A non-empty result is then cleaned.
std::string joinPath(std::initializer_list<std::string_view> pieces);

// Lexical clean: slashes become backslashes, runs of separators collapse, "." elements go, ".."
// removes the element before it, and no trailing separator remains except after a root. A drive
// ("C:"), share ("\\server\share") or device ("\\?\C:", "\\.\pipe", "\\?\UNC\server\share")
// prefix stays in front. The empty text cleans to ".".
std::string cleanPath(std::string_view path);

// The last element of a path (the text after its last separator or drive colon).
std::string_view baseName(std::string_view path);
} // namespace quillmere

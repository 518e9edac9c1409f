// A modal information message with an OK button, the Linux counterpart of the fallback's
// message box.
#pragma once

#include <string_view>

namespace quillmere
{
// Shows `text` under `caption` and returns when the user dismisses it. Needs GTK to be started;
// without a display it writes the text as a log line instead.
void showMessageDialog(std::string_view text, std::string_view caption) noexcept;
} // namespace quillmere

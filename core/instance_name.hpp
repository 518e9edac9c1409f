// The name under which the running shell of one profile answers later launches on the session
// bus: one name a profile folder, so shells of other profiles (another XDG_DATA_HOME) never
// answer for each other.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{
// "app.quillmere.Shell.p" followed by the first 32 hexadecimal digits of the SHA-256 of the
// folder's path, as given: a valid D-Bus name and GApplication id for any path.
std::string instanceName(std::string_view profileFolder);
} // namespace quillmere

#include "core/instance_name.hpp"

#include "core/sha256.hpp"

#include <cstdint>
#include <span>

namespace quillmere
{
std::string instanceName(std::string_view profileFolder)
{
    const auto digest = sha256(std::span(
        reinterpret_cast<const std::uint8_t*>(profileFolder.data()), profileFolder.size()));
    // Half the digest keeps the name short; 128 bits tell any two folders of a user apart.
    return "app.quillmere.Shell.p" + hexDigest(digest).substr(0, 32);
}
} // namespace quillmere

#include "core/instance_name.hpp"

#include "core/sha256.hpp"

#include <span>

namespace quillmere
{
std::string instanceName(FolderIdentity profileFolder)
{
    const std::string identity =
        std::to_string(profileFolder.device) + ":" + std::to_string(profileFolder.inode);
    const auto digest =
        sha256(std::span(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size()));
    // Half the digest keeps the name short; 128 bits tell any two folders of a user apart.
    return "app.quillmere.Shell.p" + hexDigest(digest).substr(0, 32);
}
} // namespace quillmere

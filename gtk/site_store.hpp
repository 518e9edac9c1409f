// The per-site settings of the profile (permissions, zoom levels, the schemes a site may open in
// another program), shared by the features of a browser control: read once from the profile's
// "site-settings.txt" and written back whole after every change.
#pragma once

#include "core/site_settings.hpp"

#include <string>
#include <string_view>

namespace quillmere
{
class SiteStore
{
  public:
    // The file's name in the profile folder.
    static constexpr const char* fileName = "site-settings.txt";

    // Reads the settings kept in `folder` (the profile) and keeps changes there; with an empty
    // folder, or before this is called, changes are kept in memory only. A file that cannot be
    // read, or is far larger than any store of ours, is left as it is and starts an empty store.
    void useProfileFolder(const std::string& folder);

    const SiteSettings& settings() const noexcept { return settings_; }
    std::optional<std::string> get(std::string_view origin, std::string_view name) const
    {
        return settings_.get(origin, name);
    }

    // Change a setting and write the file; false when the setting cannot be kept (see
    // SiteSettings). A file that cannot be written is logged, and the change stays in memory.
    bool set(std::string_view origin, std::string_view name, std::string_view value);
    bool erase(std::string_view origin, std::string_view name);

  private:
    void save() const;

    SiteSettings settings_;
    std::string path_; // empty: kept in memory only
};
} // namespace quillmere

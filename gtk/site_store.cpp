// The profile's per-site settings file.
#include "gtk/site_store.hpp"

#include "core/log.hpp"

#include <glib.h>

namespace quillmere
{
namespace
{
// A file larger than this is not ours: it is left unread.
constexpr gsize largestFile = 1 << 20;
} // namespace

void SiteStore::useProfileFolder(const std::string& folder)
{
    path_.clear();
    if (folder.empty())
        return;
    path_ = folder + "/" + fileName;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path_.c_str(), &contents, &length, nullptr))
        return; // none yet
    if (length <= largestFile)
        settings_ = SiteSettings::parse(std::string_view(contents, length));
    else
        logLine("The site settings file is too large; it was not read");
    g_free(contents);
}

bool SiteStore::set(std::string_view origin, std::string_view name, std::string_view value)
{
    if (settings_.get(origin, name) == value)
        return true;
    if (!settings_.set(origin, name, value))
        return false;
    save();
    return true;
}

bool SiteStore::erase(std::string_view origin, std::string_view name)
{
    if (!settings_.erase(origin, name))
        return false;
    save();
    return true;
}

void SiteStore::save() const
{
    if (path_.empty())
        return;
    const std::string text = settings_.text();
    // Written whole to a new file that then takes the old one's name, so a crash leaves either
    // version, never half of one; private to the user like the rest of the profile.
    GError* error = nullptr;
    if (!g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error))
    {
        logLine(std::string("The site settings could not be written: ") +
                (error && error->message ? error->message : "unknown reason"));
        g_clear_error(&error);
    }
}
} // namespace quillmere

// The user's languages: the text domain's catalogues and the engine's language list.
#include "gtk/user_languages.hpp"

#include "gtk/translation.hpp"
#include "core/preferred_languages.hpp"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quillmere
{
namespace
{
// An unset variable gives an empty view, because a string_view must not be built from null. The
// view borrows the environment's own characters, so it holds only while that variable stays
// unchanged.
std::string_view variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}
} // namespace

std::string installedLocaleFolder()
{
    // With an error code passed in, a failed read is reported here instead of thrown.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute())
        return {};
    return (program.parent_path().parent_path() / "share" / "locale").string();
}

void useShellTranslations(const std::string& localeFolder)
{
    // Until this runs, the program is in the "C" locale, in which gettext hands back the English
    // text untranslated.
    setlocale(LC_ALL, "");
    if (!localeFolder.empty())
        bindtextdomain(GETTEXT_PACKAGE, localeFolder.c_str());
    // The widgets take UTF-8 whatever the locale's own character set.
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

std::vector<std::string> applyPreferredLanguages(WebKitWebContext* context)
{
    const std::vector<std::string> tags = preferredLanguages(
        {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")});
    // These pointers borrow the characters of `tags`, which must stay unchanged until the call
    // below; the closing null marks the list's end.
    std::vector<const gchar*> names;
    for (const std::string& tag : tags)
        names.push_back(tag.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, names.data());
    return tags;
}
} // namespace quillmere

// The user's languages: the shell's own words through gettext, in the "quillmere" text domain,
// and the list of languages the engine tells pages (navigator.languages, Accept-Language). The
// engine's own texts (its context menu, error pages) and GTK's (the file chooser) follow the same
// locale through their own text domains. Spell checking keeps a list of its own
// (spell_checking.*), of dictionaries rather than languages.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace quillmere
{
// The locale folder of an installed shell: "share/locale" beside the program's "bin" folder, so
// /usr/bin/quillmere reads /usr/share/locale, and build/linux/desktop/quillmere the build's own
// build/linux/share/locale. Empty when the program's own path cannot be read.
std::string installedLocaleFolder();

// Takes the locale from the environment (LC_ALL, LC_MESSAGES, LANG, as GTK would) and binds the
// shell's text domain to the catalogues in `localeFolder` (<lang>/LC_MESSAGES/quillmere.mo),
// read as UTF-8; an empty folder leaves gettext's own default. Called once, before any text is
// translated.
void useShellTranslations(const std::string& localeFolder);

// The user's languages from the environment (core/preferred_languages), given to `context` for
// its pages; gives the list.
std::vector<std::string> applyPreferredLanguages(WebKitWebContext* context);
} // namespace quillmere

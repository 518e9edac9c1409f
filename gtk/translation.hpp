// The shell's own words in the user's language: gettext in the "quillmere" text domain.
// Mark every text a user reads with _() (or N_() where it is only named, and translated where it
// is shown), and g_dngettext(GETTEXT_PACKAGE, ...) where a number is shown. Origins, addresses
// and file names stay out of the translated text, as parameters, so that no translation can
// change what is shown. Log lines stay English: they are for whoever reads the log.
#pragma once

#ifndef GETTEXT_PACKAGE
#error "GETTEXT_PACKAGE is set by the quillmere_gtk target"
#endif
#include <glib/gi18n-lib.h>

#include <cstdarg>
#include <string>

namespace quillmere
{
// A translated text with its parameters (origins, addresses, file names) put in, as
// g_strdup_printf does: formatText(_("%s wants to open %s"), site, address). msgfmt --check holds
// each translation's directives to the English text's, and the compiler the arguments to them.
inline std::string formatText(const char* format, ...) G_GNUC_PRINTF(1, 2);
inline std::string formatText(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    gchar* text = g_strdup_vprintf(format, arguments);
    va_end(arguments);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}
} // namespace quillmere

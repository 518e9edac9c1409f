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

// Ctrl+P prints the page: it opens the same print dialog as the page's own window.print() (the
// engine's GtkPrintUnixDialog, over the view's window). The page gets the key first: a page that
// cancels Ctrl+P keeps it, and no dialog opens.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillmere
{
// Ctrl+P alone (Lock states aside). `keyval` is read as shortcutKeyval gives it.
bool isPrintKey(guint keyval, guint state) noexcept;

// Connects the key to `view`. The handler keeps no state, so it needs nothing to outlive it.
void addPrintKey(WebKitWebView* view);
} // namespace quillmere

// A modal GTK message dialog with the information icon and an OK button.
#include "gtk/message_dialog.hpp"

#include "core/log.hpp"

#include <gtk/gtk.h>

#include <string>

namespace quillmere
{
void showMessageDialog(std::string_view text, std::string_view caption) noexcept
{
    try
    {
        const std::string message(text);
        if (!gtk_init_check(nullptr, nullptr))
        {
            logLine(message);
            return;
        }
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                                   GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        // Let the dialog's window actually leave the screen before the caller goes on.
        while (gtk_events_pending())
            gtk_main_iteration();
    }
    catch (...)
    {
        // Out of memory copying the text: nothing is shown, and the caller goes on.
    }
}
} // namespace quillmere

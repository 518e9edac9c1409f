// The main window's title, from its page's.
#include "gtk/window_title.hpp"

namespace quillmere
{
namespace
{
constexpr const char* fallbackKey = "quillmere-title-fallback";

void titleChanged(WebKitWebView* view, GParamSpec*, gpointer window) noexcept
{
    const char* title = webkit_web_view_get_title(view);
    if (!title || !*title)
        title = static_cast<const char*>(g_object_get_data(G_OBJECT(view), fallbackKey));
    if (title && g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), title) != 0)
        gtk_window_set_title(GTK_WINDOW(window), title);
}
} // namespace

void followPageTitle(GtkWindow* window, WebKitWebView* view, const std::string& fallback)
{
    g_object_set_data_full(G_OBJECT(view), fallbackKey, g_strdup(fallback.c_str()), g_free);
    // The view lives inside the window: the window outlives every emission.
    g_signal_connect(view, "notify::title", G_CALLBACK(titleChanged), window);
}
} // namespace quillmere

// Closing a window asks its page first, as a browser does: a user's close (the window manager's
// close button, Alt+F4) goes to the page through webkit_web_view_try_close, which runs its
// `beforeunload`; a page that asks gets the question "Leave this page?", and only Leave closes the
// window; Stay keeps everything as it was. Closing the main window asks the page of every window,
// the main window's first and then each pop-up's, bringing each window to the front while it
// asks; nothing closes unless every page lets it, and then the main window goes (and with it the
// shell). A page's own `window.close()` closes its pop-up at once, as before; the main window
// ignores it. Destroying a window (the shell's end on a signal) asks nobody.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <vector>

namespace quillmere
{
class WindowClose
{
  public:
    WindowClose() = default;
    WindowClose(const WindowClose&) = delete;
    WindowClose& operator=(const WindowClose&) = delete;
    // Stops watching; a question still open is answered Stay.
    ~WindowClose();

    // The main window and its view; once. Both may go first.
    void watchMain(GtkWindow* window, WebKitWebView* view);
    // A pop-up's window and its view; the window may go first.
    void watchPopup(GtkWindow* window, WebKitWebView* view);

    // Whether a close is under way: a page is being asked.
    bool asking() const noexcept { return asked_ != nullptr; }

  private:
    // A window and its view, watched until the window is destroyed.
    struct Watched
    {
        WindowClose* owner = nullptr;
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
        bool main = false;
    };

    static gboolean deleteRequested(GtkWidget* window, GdkEvent* event, gpointer watched) noexcept;
    static void closeRequested(WebKitWebView* view, gpointer watched) noexcept;
    static gboolean scriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                 gpointer watched) noexcept;
    static void answered(GtkDialog* question, gint response, gpointer self) noexcept;
    static void windowDestroyed(GtkWidget* window, gpointer watched) noexcept;

    Watched* watch(GtkWindow* window, WebKitWebView* view, bool main);
    void start(Watched& closed);
    void askNext();
    void agreed(Watched& watched);
    void stay();
    void finish();
    void ask(Watched& watched, WebKitScriptDialog* dialog);
    void forget(Watched* watched) noexcept;

    std::vector<std::unique_ptr<Watched>> watched_;
    // The close under way: the window the user closed, the windows still to ask and the one
    // asked now; empty when none is.
    Watched* closing_ = nullptr;
    std::deque<Watched*> toAsk_;
    Watched* asked_ = nullptr;
    // The engine's beforeunload question, while ours stands for it: one reference of ours.
    WebKitScriptDialog* pageDialog_ = nullptr;
    GtkWidget* question_ = nullptr; // ours; null when none shows
};
} // namespace quillmere

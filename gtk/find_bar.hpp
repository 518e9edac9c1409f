// Find in page: Ctrl+F opens a search bar over the top of the page (at its right, so the page does
// not move), which finds as the user types,
// ignoring case and wrapping around at the end, and says where it stands ("3 of 12", "No
// matches"). Enter, F3 and Ctrl+G go to the next match, Shift with them to the previous one (F3
// and Ctrl+G from the page too); Esc or the bar's close button closes it, takes the highlight
// off and gives the keys back to the page. A new document drops the old answer, and the bar, if
// open, finds its text again once the document has loaded. The page gets the keys first, as with
// every shortcut of the view: a page that cancels Ctrl+F keeps it. A closed bar is out of the
// window altogether, so that assistive tools do not find its search box and buttons.
#pragma once

#include "core/find_position.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <string>

namespace quillmere
{
enum class FindCommand
{
    none, // the key is the page's
    open, // Ctrl+F: open the bar, or go to its text
    next,
    previous,
};

// What a key pressed on the page asks of the find bar: Ctrl+F; F3 and Ctrl+G; Shift+F3 and
// Ctrl+Shift+G. `keyval` is read as shortcutKeyval gives it.
FindCommand findCommandForKey(guint keyval, guint state) noexcept;

class FindBar
{
  public:
    FindBar() = default;
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;
    // Disconnects from the view and the bar; the bar goes with the window.
    ~FindBar();

    // Makes the bar, closed, to show over the top of `overlay` (the page's), and finds in
    // `view`. Once; the view and the overlay may go first.
    void attach(WebKitWebView* view, GtkOverlay* overlay);

  private:
    enum class Request
    {
        search,
        next,
        previous,
    };
    // A request to the engine whose answer is still to come; answers come in the order asked.
    struct Pending
    {
        Request request;
        std::uint64_t search; // which search it belongs to: answers to an older one are dropped
    };

    static gboolean viewKeyPressed(GtkWidget* view, GdkEventKey* event, gpointer self) noexcept;
    static gboolean entryKeyPressed(GtkWidget* entry, GdkEventKey* event, gpointer self) noexcept;
    static void textChanged(GtkSearchEntry* entry, gpointer self) noexcept;
    static void activated(GtkEntry* entry, gpointer self) noexcept;
    static void nextAsked(gpointer self) noexcept;
    static void previousAsked(gpointer self) noexcept;
    static void closeAsked(gpointer self) noexcept;
    static void modeChanged(GObject* bar, GParamSpec* property, gpointer self) noexcept;
    static void foundText(WebKitFindController* finder, guint count, gpointer self) noexcept;
    static void notFound(WebKitFindController* finder, gpointer self) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static void barDestroyed(GtkWidget* bar, gpointer self) noexcept;

    bool isOpen() const noexcept;
    void open();
    // Finds `text` from the top of the document; empty text takes the highlight off.
    void search(const std::string& text);
    // Goes to the next or previous match of the text searched for, searching first if the entry
    // holds another text.
    void step(bool forward);
    void answered(bool found, guint count);
    void showPosition();

    WebKitWebView* view_ = nullptr; // a weak pointer: null once the view is gone
    GtkOverlay* overlay_ = nullptr; // a weak pointer: where the bar shows while open
    GtkWidget* held_ = nullptr;     // one reference of ours to the bar, in the window or not
    GtkSearchBar* bar_ = nullptr;   // null once destroyed
    GtkEntry* entry_ = nullptr;
    GtkLabel* position_ = nullptr;
    GtkWidget* next_ = nullptr;
    GtkWidget* previous_ = nullptr;
    // The text the engine searches for now; empty while nothing is highlighted.
    std::string searched_;
    std::uint64_t searches_ = 0; // counts searches, so the latest is known
    std::deque<Pending> pending_;
    FindPosition where_;
};
} // namespace quillmere

// Zoom, as in Chromium: Ctrl+plus (and Ctrl+= and the keypad's plus), Ctrl+minus and Ctrl+0, and
// Ctrl with the mouse wheel or a touchpad's scrolling, step the whole page through Chromium's
// levels from 25% to 500% (core/zoom_steps). The level is kept per origin among the profile's
// site settings ("zoom"), so a site opens at the level the user left it at, in the main window and
// in pop-ups alike; 100% keeps nothing. Each change shows the level briefly over the page. The
// page gets the keys and the wheel first: a page that cancels Ctrl+wheel (a map) keeps it, and a
// turn it does not cancel zooms instead of scrolling.
#pragma once

#include "core/zoom_steps.hpp"
#include "gtk/site_store.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace quillmere
{
enum class ZoomCommand
{
    none, // the key is the page's
    in,
    out,
    reset, // back to 100%
};

// What a key pressed on the page asks of the zoom: Ctrl with plus, equals or the keypad's plus
// (Shift allowed, which some layouts need for plus), with minus or the keypad's minus, and with
// 0 or the keypad's 0. `keyval` is read as shortcutKeyval gives it.
ZoomCommand zoomCommandForKey(guint keyval, guint state) noexcept;

class PageZoom
{
  public:
    PageZoom() = default;
    PageZoom(const PageZoom&) = delete;
    PageZoom& operator=(const PageZoom&) = delete;
    // Disconnects from the view and stops the label's timer.
    ~PageZoom();

    // Zooms `view`, keeping levels in `sites` (which must outlive this) and showing them over
    // the page in `overlay`. Once; the view may go first.
    void attach(WebKitWebView* view, GtkOverlay* overlay, SiteStore& sites);

  private:
    static gboolean keyPressed(GtkWidget* view, GdkEventKey* event, gpointer self) noexcept;
    static gboolean scrolled(GtkWidget* view, GdkEventScroll* event, gpointer self) noexcept;
    static gboolean wheelNoted(GtkWidget* view, GdkEventScroll* event, gpointer self) noexcept;
    static void wheelReported(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                              gpointer) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean hideLevel(gpointer self) noexcept;
    static void labelDestroyed(GtkWidget* label, gpointer self) noexcept;

    // The user's change: the view takes `level`, the site keeps it, the label shows it.
    void change(double level);
    void showLevel(double level);
    // The wheel turned `notches` (up positive) with Ctrl, and the page did not cancel it.
    void turn(double notches);

    WebKitWebView* view_ = nullptr; // a weak pointer: null once the view is gone
    GtkLabel* label_ = nullptr;     // owned by the overlay; null once destroyed
    SiteStore* sites_ = nullptr;
    std::string origin_; // of the document shown
    WheelZoom wheel_;
    guint hideTimer_ = 0; // the label's timer while it runs
};
} // namespace quillmere

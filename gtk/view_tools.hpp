// What the shell adds to every browser view, the main window's and each pop-up's alike, as
// Chromium and WebView2 give it: the find bar, zoom kept per site, the print key and the link
// bubble, and F11 for fullscreen. Each is a feature of its own; this puts them into a view's
// frame together.
#pragma once

#include "gtk/find_bar.hpp"
#include "gtk/link_bubble.hpp"
#include "gtk/page_zoom.hpp"
#include "gtk/site_store.hpp"
#include "gtk/view_frame.hpp"

#include <webkit2/webkit2.h>

namespace quillmere
{
class ViewTools
{
  public:
    // Gives `view`, framed by `frame`, the tools; zoom levels are kept in `sites`, which must
    // outlive this. Once; the view may go first.
    void attach(WebKitWebView* view, const ViewFrame& frame, SiteStore& sites);

  private:
    FindBar find_;
    PageZoom zoom_;
    LinkBubble bubble_;
};
} // namespace quillmere

// A view's tools, attached together.
#include "gtk/view_tools.hpp"

#include "gtk/fullscreen_key.hpp"
#include "gtk/print_key.hpp"

namespace quillmere
{
// The find bar, zoom and link bubble live in this object and share one overlay; the two keys need
// only the view.
void ViewTools::attach(WebKitWebView* view, const ViewFrame& frame, SiteStore& sites)
{
    find_.attach(view, frame.overlay);
    zoom_.attach(view, frame.overlay, sites);
    bubble_.attach(view, frame.overlay);
    addPrintKey(view);
    addFullscreenKey(view);
}
} // namespace quillmere

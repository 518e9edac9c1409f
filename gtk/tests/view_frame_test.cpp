// The frame around a view in the real engine: what floats over the page never moves it or
// covers another floating part.
#include "gtk/browser_window.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"
#include "gtk/view_frame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere
{
namespace
{
GdkRectangle allocationOf(GtkWidget* widget)
{
    GdkRectangle area{};
    gtk_widget_get_allocation(widget, &area);
    return area;
}

std::string describe(const GdkRectangle& area)
{
    return std::to_string(area.x) + "," + std::to_string(area.y) + " " +
           std::to_string(area.width) + "x" + std::to_string(area.height);
}

// The first visible child of `box`, or null.
GtkWidget* shownChild(GtkBox* box)
{
    GtkWidget* found = nullptr;
    GList* children = box ? gtk_container_get_children(GTK_CONTAINER(box)) : nullptr;
    for (GList* item = children; item && !found; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(children);
    return found;
}

TEST(GtkViewFrame, ASitesQuestionShowsOverThePageWithoutMovingIt)
{
    const PageServer pages(PageServer::Pages{
        {"/ask", "<!doctype html><html><body><button id=b onclick=\"navigator.geolocation"
                 ".getCurrentPosition(function() {}, function() {})\">Ask</button></body></html>"},
    });
    BrowserWindowOptions options = testWindowOptions();
    auto window = BrowserWindow::create(options);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);
    LoadCounter loads(view);
    window->navigate(pages.first("/ask"));
    ASSERT_EQ(loads.next(), pages.first("/ask"));
    const GdkRectangle before = allocationOf(widget);
    ASSERT_GT(before.height, 100) << describe(before);

    evaluate(view, "document.getElementById('b').click(), 0");
    GtkBox* questions = framedQuestions(widget);
    ASSERT_TRUE(questions);
    GtkWidget* bar = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            bar = shownChild(questions);
            return bar && gtk_widget_get_mapped(bar) && allocationOf(bar).height > 1;
        }));
    ASSERT_TRUE(GTK_IS_INFO_BAR(bar));
    // The bar was allocated in the same layout pass as the page beside it.
    const GdkRectangle after = allocationOf(widget);
    EXPECT_EQ(describe(after), describe(before)) << "the page moved";
    // The bar lies over the page's top edge, its full width.
    GtkWidget* overlay = gtk_widget_get_parent(widget);
    int x = -1;
    int y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(bar, overlay, 0, 0, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(allocationOf(bar).width, before.width);

    // Answered, the bar goes and so does the empty box that held it: nothing is left over the
    // page to take the pointer.
    gtk_info_bar_response(GTK_INFO_BAR(bar), GTK_RESPONSE_CLOSE);
    ASSERT_TRUE(pumpUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(questions)); }));
    EXPECT_EQ(describe(allocationOf(widget)), describe(before));
}
} // namespace
} // namespace quillmere

// The question about pages that download on their own, asked in a bar above the page, and the
// views followed so that an answer holds only while the page stays on its site.
#include "gtk/automatic_downloads.hpp"

#include "gtk/answer_delay.hpp"
#include "gtk/translation.hpp"
#include "gtk/view_frame.hpp"
#include "core/log.hpp"
#include "core/site_settings.hpp"

namespace quillmere
{
struct AutomaticDownloads::Watched
{
    AutomaticDownloads* owner = nullptr;
    Page number = 0;
    WebKitWebView* view = nullptr; // watched with a weak reference; null once gone
    std::string origin;            // of the document it showed when last judged
    GtkWidget* question = nullptr; // the question's bar above the page, a weak pointer
};

AutomaticDownloads::AutomaticDownloads(Settled settled) : settled_(std::move(settled)) {}

AutomaticDownloads::~AutomaticDownloads()
{
    for (auto& page : pages_)
    {
        if (page->view)
        {
            g_signal_handlers_disconnect_by_data(page->view, page.get());
            g_object_weak_unref(G_OBJECT(page->view), pageGone, page.get());
        }
        closeQuestion(*page);
    }
}

void AutomaticDownloads::userAction(const Activation& action)
{
    if (startsUserAction(action.event))
        rules_.userAction(action.topOrigin, DownloadRules::Clock::now());
}

AutomaticDownloads::Watched* AutomaticDownloads::find(Page number) const noexcept
{
    for (const auto& page : pages_)
        if (page->number == number)
            return page.get();
    return nullptr;
}

AutomaticDownloads::Page AutomaticDownloads::pageOf(WebKitWebView* view)
{
    for (auto& page : pages_)
        if (page->view == view)
            return page->number;
    auto page = std::make_unique<Watched>();
    page->owner = this;
    page->number = nextPage_++;
    page->view = view;
    Watched& added = *pages_.emplace_back(std::move(page));
    g_object_weak_ref(G_OBJECT(view), pageGone, &added);
    g_signal_connect(view, "load-changed", G_CALLBACK(pageCommitted), &added);
    return added.number;
}

DownloadVerdict AutomaticDownloads::judge(Page number, const std::string& origin)
{
    Watched* page = find(number);
    if (!page)
        return DownloadVerdict::blocked;
    // A question about another site's downloads is not this one's to answer.
    if (page->origin != origin && page->question)
        leave(*page);
    page->origin = origin;
    ++judged_;
    const DownloadVerdict verdict = rules_.judge(page->number, origin, DownloadRules::Clock::now());
    const std::string site = origin.empty() ? "a page of no site" : origin;
    if (verdict == DownloadVerdict::blocked)
        logLine("Blocked a download from " + site + ", as the user chose");
    else if (verdict == DownloadVerdict::ask)
        logLine("Asking whether " + site + " may download several files");
    return verdict;
}

void AutomaticDownloads::ask(Page number)
{
    Watched* page = find(number);
    if (!page)
    {
        settled_(number, false);
        return;
    }
    GtkBox* bars = page->view ? framedBars(GTK_WIDGET(page->view)) : nullptr;
    if (!bars)
    {
        // A view outside the shell's frame has nowhere to ask: its page gets no more.
        settle(*page, false);
        return;
    }
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
    GtkWidget* text = gtk_label_new(nullptr);
    const std::string site =
        SiteSettings::canRemember(page->origin) ? page->origin : _("This page");
    gchar* markup = g_markup_printf_escaped(
        "<b>%s</b>\n%s", _("This site is trying to download several files"), site.c_str());
    gtk_label_set_markup(GTK_LABEL(text), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
    // TRANSLATORS: the answers to "This site is trying to download several files".
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), C_("downloads", "Block"), GTK_RESPONSE_REJECT);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), C_("downloads", "Allow"), GTK_RESPONSE_ACCEPT);
    // The bar shows where a page can predict: a click meant for the page must not answer it.
    holdAnswers(bar);
    g_signal_connect(bar, "response", G_CALLBACK(questionAnswered), page);
    gtk_box_pack_start(bars, bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    page->question = bar;
    g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&page->question));
}

void AutomaticDownloads::questionAnswered(GtkInfoBar*, gint response, gpointer data) noexcept
{
    auto* page = static_cast<Watched*>(data);
    try
    {
        page->owner->settle(*page, response == GTK_RESPONSE_ACCEPT);
    }
    catch (...)
    {
        logLine("The answer about several downloads could not be followed");
    }
}

void AutomaticDownloads::settle(Watched& page, bool allow)
{
    closeQuestion(page);
    rules_.answer(page.number, allow);
    const std::string site = page.origin.empty() ? "a page of no site" : page.origin;
    logLine(allow ? "Allowed " + site + " to download several files"
                  : "Blocked " + site + " from downloading several files");
    settled_(page.number, allow);
}

void AutomaticDownloads::leave(Watched& page)
{
    // Whatever waited for the page's answer goes with the page, as if it said "Block"; its
    // rules start again.
    closeQuestion(page);
    rules_.forget(page.number);
    settled_(page.number, false);
}

void AutomaticDownloads::closeQuestion(Watched& page)
{
    if (!page.question)
        return;
    GtkWidget* question = page.question;
    g_signal_handlers_disconnect_by_data(question, &page);
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&page.question));
    page.question = nullptr;
    gtk_widget_destroy(question);
}

void AutomaticDownloads::pageCommitted(WebKitWebView* view, WebKitLoadEvent event,
                                       gpointer data) noexcept
{
    auto* page = static_cast<Watched*>(data);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    const char* address = webkit_web_view_get_uri(view);
    try
    {
        if (originOf(address ? address : "") != page->origin)
            page->owner->leave(*page);
    }
    catch (...)
    {
    }
}

void AutomaticDownloads::pageGone(gpointer data, GObject*) noexcept
{
    auto* page = static_cast<Watched*>(data);
    AutomaticDownloads* owner = page->owner;
    page->view = nullptr;
    try
    {
        owner->leave(*page);
    }
    catch (...)
    {
    }
    std::erase_if(owner->pages_, [page](const auto& held) { return held.get() == page; });
}
} // namespace quillmere

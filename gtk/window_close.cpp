// Closing windows: each page is asked through the engine, one window at a time.
#include "gtk/window_close.hpp"

#include "core/log.hpp"
#include "gtk/answer_delay.hpp"
#include "gtk/translation.hpp"

#include <algorithm>

namespace quillmere
{
WindowClose::~WindowClose()
{
    if (question_)
    {
        g_signal_handlers_disconnect_by_data(question_, this);
        gtk_widget_destroy(question_);
    }
    if (pageDialog_)
    {
        webkit_script_dialog_confirm_set_confirmed(pageDialog_, FALSE);
        webkit_script_dialog_close(pageDialog_);
        webkit_script_dialog_unref(pageDialog_);
    }
    for (auto& watched : watched_)
    {
        g_signal_handlers_disconnect_by_data(watched->window, watched.get());
        g_signal_handlers_disconnect_by_data(watched->view, watched.get());
    }
}

void WindowClose::watchMain(GtkWindow* window, WebKitWebView* view)
{
    watch(window, view, true);
}

void WindowClose::watchPopup(GtkWindow* window, WebKitWebView* view)
{
    watch(window, view, false);
}

WindowClose::Watched* WindowClose::watch(GtkWindow* window, WebKitWebView* view, bool main)
{
    auto watched = std::make_unique<Watched>();
    watched->owner = this;
    watched->window = window;
    watched->view = view;
    watched->main = main;
    Watched* raw = watched.get();
    watched_.push_back(std::move(watched));
    g_signal_connect(window, "delete-event", G_CALLBACK(deleteRequested), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(windowDestroyed), raw);
    g_signal_connect(view, "close", G_CALLBACK(closeRequested), raw);
    // Before the engine's own handler, which shows its question in the view.
    g_signal_connect(view, "script-dialog", G_CALLBACK(scriptDialog), raw);
    return raw;
}

gboolean WindowClose::deleteRequested(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    WindowClose* owner = watched->owner;
    try
    {
        if (owner->closing_)
        {
            // One close at a time: the window that asks now comes to the front again.
            if (owner->asked_)
                gtk_window_present(owner->question_ ? GTK_WINDOW(owner->question_)
                                                    : owner->asked_->window);
        }
        else
            owner->start(*watched);
    }
    catch (...)
    {
        logLine("A window's close could not be asked about");
    }
    return TRUE; // the window goes only once its pages let it (finish)
}

void WindowClose::start(Watched& closed)
{
    closing_ = &closed;
    toAsk_.clear();
    if (closed.main)
    {
        // The main window's page first, then each pop-up's, in the order they opened.
        toAsk_.push_back(&closed);
        for (auto& watched : watched_)
            if (!watched->main)
                toAsk_.push_back(watched.get());
    }
    else
        toAsk_.push_back(&closed);
    askNext();
}

void WindowClose::askNext()
{
    if (toAsk_.empty())
    {
        finish();
        return;
    }
    Watched* next = toAsk_.front();
    toAsk_.pop_front();
    asked_ = next;
    gtk_window_present(next->window);
    // The engine runs the page's beforeunload and answers with the view's "close" when the page
    // lets it go (at once, when its process is gone); a page that asks gets our question
    // (scriptDialog). Nothing comes back for a Stay: the question's answer tells.
    webkit_web_view_try_close(next->view);
}

void WindowClose::closeRequested(WebKitWebView*, gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    WindowClose* owner = watched->owner;
    try
    {
        if (owner->asked_ == watched)
            owner->agreed(*watched);
        else if (!watched->main)
            gtk_widget_destroy(GTK_WIDGET(watched->window)); // the page's window.close()
    }
    catch (...)
    {
        logLine("A window's close could not be carried out");
    }
}

void WindowClose::agreed(Watched&)
{
    asked_ = nullptr;
    askNext();
}

gboolean WindowClose::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                   gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    WindowClose* owner = watched->owner;
    // A beforeunload question on the way to another page stays the engine's.
    if (webkit_script_dialog_get_dialog_type(dialog) !=
            WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
        owner->asked_ != watched || owner->pageDialog_)
        return FALSE;
    try
    {
        owner->ask(*watched, dialog);
        return TRUE;
    }
    catch (...)
    {
        logLine("A page's question about leaving could not be shown");
        return FALSE;
    }
}

void WindowClose::ask(Watched& watched, WebKitScriptDialog* dialog)
{
    // A window of its own, over the page's window, so that the answer tells us whether to go on
    // with the other windows; the engine's question in the view would not.
    GtkWidget* question =
        gtk_message_dialog_new(watched.window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", _("Leave this page?"));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s",
                                             _("Changes you made may not be saved."));
    gtk_dialog_add_buttons(GTK_DIALOG(question), _("_Stay"), GTK_RESPONSE_CANCEL, _("_Leave"),
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter keeps the work: the safe answer is the default.
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    gtk_widget_set_name(question, "leave-question");
    // It comes over a window the user may be typing in or clicking on (each window is brought to
    // the front in turn): what was meant for the page answers nothing.
    holdAnswers(question,
                gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL));
    gtk_window_set_title(GTK_WINDOW(question), "Quillmere");
    pageDialog_ = webkit_script_dialog_ref(dialog);
    question_ = question;
    g_signal_connect(question, "response", G_CALLBACK(answered), this);
    gtk_window_present(GTK_WINDOW(question));
}

void WindowClose::answered(GtkDialog* question, gint response, gpointer self) noexcept
{
    auto* owner = static_cast<WindowClose*>(self);
    if (GTK_WIDGET(question) != owner->question_)
        return;
    const bool leave = response == GTK_RESPONSE_ACCEPT;
    g_signal_handlers_disconnect_by_data(question, self);
    owner->question_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(question));
    WebKitScriptDialog* dialog = owner->pageDialog_;
    owner->pageDialog_ = nullptr;
    if (!leave)
        owner->stay();
    // With Leave the engine follows with the view's "close" (closeRequested).
    webkit_script_dialog_confirm_set_confirmed(dialog, leave ? TRUE : FALSE);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

void WindowClose::stay()
{
    closing_ = nullptr;
    asked_ = nullptr;
    toAsk_.clear();
}

void WindowClose::finish()
{
    Watched* closed = closing_;
    stay();
    if (closed)
        gtk_widget_destroy(GTK_WIDGET(closed->window));
}

void WindowClose::windowDestroyed(GtkWidget*, gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    watched->owner->forget(watched);
}

void WindowClose::forget(Watched* watched) noexcept
{
    // The view dies after its window's destroy handlers: its signals must not reach the record.
    g_signal_handlers_disconnect_by_data(watched->window, watched);
    g_signal_handlers_disconnect_by_data(watched->view, watched);
    toAsk_.erase(std::remove(toAsk_.begin(), toAsk_.end(), watched), toAsk_.end());
    const bool wasAsked = asked_ == watched;
    if (wasAsked && question_)
    {
        // Its page went with it: there is nothing left to lose there.
        g_signal_handlers_disconnect_by_data(question_, this);
        gtk_widget_destroy(question_);
        question_ = nullptr;
    }
    if (wasAsked && pageDialog_)
    {
        webkit_script_dialog_close(pageDialog_);
        webkit_script_dialog_unref(pageDialog_);
        pageDialog_ = nullptr;
    }
    const auto found = std::find_if(watched_.begin(), watched_.end(),
                                    [watched](const auto& held) { return held.get() == watched; });
    std::unique_ptr<Watched> gone;
    if (found != watched_.end())
    {
        gone = std::move(*found);
        watched_.erase(found);
    }
    if (closing_ == watched)
        stay(); // the window the user closed went another way
    else if (wasAsked)
    {
        asked_ = nullptr;
        try
        {
            askNext();
        }
        catch (...)
        {
        }
    }
}
} // namespace quillmere

// The find bar: a GtkSearchBar over the page, driven by the engine's find controller.
#include "gtk/find_bar.hpp"

#include "gtk/shortcut_keys.hpp"

#include "gtk/translation.hpp"
#include <string>

namespace quillmere
{
namespace
{
constexpr guint findOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// A script world of the find bar's own: what it runs there, the page cannot see or undo.
constexpr const char* findWorld = "quillmere-find";

// The engine starts a search at the page's selection (and a search for the text it stands on
// goes on to the next match), so a new search starts with none: it then stands on the first
// match, which is what the position counts from.
constexpr const char* clearSelection = "getSelection().removeAllRanges()";

// Answers still to come past this many are forgotten: an engine that stopped answering (its
// page process died) must not make the list grow.
constexpr std::size_t mostPending = 64;

// What the bar says of the matches, in the user's language.
std::string positionText(const FindPosition& where)
{
    gchar* text = nullptr;
    switch (where.state())
    {
    case FindPosition::State::unknown:
        return {};
    case FindPosition::State::none:
        return _("No matches");
    case FindPosition::State::counted:
        // TRANSLATORS: the find bar's current match of the matches found, "3 of 12".
        text = g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "%u of %u", "%u of %u", where.count()),
                               where.current().value_or(0), where.count());
        break;
    case FindPosition::State::tooMany:
        text = g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "More than %u match",
                                           "More than %u matches", FindPosition::limit),
                               FindPosition::limit);
        break;
    }
    std::string shown = text ? text : "";
    g_free(text);
    return shown;
}

bool isEnter(guint keyval) noexcept
{
    return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

WebKitFindController* finderOf(WebKitWebView* view) noexcept
{
    return view ? webkit_web_view_get_find_controller(view) : nullptr;
}
} // namespace

FindCommand findCommandForKey(guint keyval, guint state) noexcept
{
    const guint modifiers = shortcutModifiers(state);
    const bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
    switch (keyval)
    {
    case GDK_KEY_f:
    case GDK_KEY_F:
        return modifiers == GDK_CONTROL_MASK ? FindCommand::open : FindCommand::none;
    case GDK_KEY_g:
    case GDK_KEY_G:
        if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK)
            return FindCommand::none;
        return shift ? FindCommand::previous : FindCommand::next;
    case GDK_KEY_F3:
        if ((modifiers & ~GDK_SHIFT_MASK) != 0)
            return FindCommand::none;
        return shift ? FindCommand::previous : FindCommand::next;
    default:
        return FindCommand::none;
    }
}

FindBar::~FindBar()
{
    if (view_)
    {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(finderOf(view_), this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    if (bar_)
        for (gpointer widget :
             {gpointer(bar_), gpointer(entry_), gpointer(next_), gpointer(previous_)})
            g_signal_handlers_disconnect_by_data(widget, this);
    if (overlay_)
        g_object_remove_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
    if (held_)
    {
        // A bar in a window goes with it; a closed one is out of every window, and goes here.
        if (!gtk_widget_get_parent(held_))
            gtk_widget_destroy(held_);
        g_object_unref(held_);
    }
}

void FindBar::attach(WebKitWebView* view, GtkOverlay* overlay)
{
    view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    overlay_ = overlay;
    g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));

    GtkWidget* entry = gtk_search_entry_new();
    gtk_widget_set_name(entry, "find-text");
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), _("Find in page"));
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 30);
    GtkWidget* position = gtk_label_new(nullptr);
    gtk_widget_set_name(position, "find-position");
    gtk_style_context_add_class(gtk_widget_get_style_context(position), "dim-label");
    gtk_label_set_width_chars(GTK_LABEL(position), 8);
    gtk_label_set_xalign(GTK_LABEL(position), 0);
    GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_name(previous, "find-previous");
    gtk_widget_set_tooltip_text(previous, _("Previous match (Shift+Enter)"));
    GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_name(next, "find-next");
    gtk_widget_set_tooltip_text(next, _("Next match (Enter)"));
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), position, FALSE, FALSE, 0);
    GtkWidget* bar = gtk_search_bar_new();
    gtk_widget_set_name(bar, "find-bar");
    gtk_container_add(GTK_CONTAINER(bar), row);
    // Not connected to the bar with gtk_search_bar_connect_entry, which empties the entry when
    // the bar closes: the text stays for the next time, as in Chromium. Esc is the entry's
    // "stop-search".
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
    // Over the page's top right corner, as a browser's find bar is: the page keeps its place.
    gtk_widget_set_halign(bar, GTK_ALIGN_END);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    held_ = GTK_WIDGET(g_object_ref_sink(bar));
    gtk_widget_show_all(bar);
    bar_ = GTK_SEARCH_BAR(bar);
    entry_ = GTK_ENTRY(entry);
    position_ = GTK_LABEL(position);
    next_ = next;
    previous_ = previous;

    g_signal_connect(bar, "destroy", G_CALLBACK(barDestroyed), this);
    g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(modeChanged), this);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(entryKeyPressed), this);
    g_signal_connect(entry, "search-changed", G_CALLBACK(textChanged), this);
    g_signal_connect(entry, "activate", G_CALLBACK(activated), this);
    g_signal_connect_swapped(entry, "next-match", G_CALLBACK(nextAsked), this);
    g_signal_connect_swapped(entry, "previous-match", G_CALLBACK(previousAsked), this);
    g_signal_connect_swapped(entry, "stop-search", G_CALLBACK(closeAsked), this);
    g_signal_connect_swapped(next, "clicked", G_CALLBACK(nextAsked), this);
    g_signal_connect_swapped(previous, "clicked", G_CALLBACK(previousAsked), this);

    WebKitFindController* finder = finderOf(view_);
    g_signal_connect(finder, "found-text", G_CALLBACK(foundText), this);
    g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(notFound), this);
    // Load bearing: connected after the view's own handler, so the page sees the key first and
    // this runs only for keys it did not cancel (see navigation.cpp).
    g_signal_connect_after(view_, "key-press-event", G_CALLBACK(viewKeyPressed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
}

bool FindBar::isOpen() const noexcept
{
    return bar_ && gtk_search_bar_get_search_mode(bar_);
}

void FindBar::open()
{
    if (!bar_)
        return;
    if (!gtk_widget_get_parent(GTK_WIDGET(bar_)))
    {
        if (!overlay_)
            return;
        gtk_overlay_add_overlay(overlay_, GTK_WIDGET(bar_));
    }
    gtk_search_bar_set_search_mode(bar_, TRUE);
    // Focus selects the entry's text, so typing replaces it.
    gtk_widget_grab_focus(GTK_WIDGET(entry_));
    // The text of the last search, shown again when the bar opens, is found again.
    const char* text = gtk_entry_get_text(entry_);
    if (searched_.empty() && text && *text)
        search(text);
}

void FindBar::search(const std::string& text)
{
    WebKitFindController* finder = finderOf(view_);
    if (!finder)
        return;
    ++searches_;
    searched_ = text;
    where_.reset();
    if (text.empty())
        webkit_find_controller_search_finish(finder);
    else
    {
        // Load bearing: before the search, on the same connection to the page's process, which
        // takes both in order.
        webkit_web_view_evaluate_javascript(view_, clearSelection, -1, findWorld, nullptr, nullptr,
                                            nullptr, nullptr);
        webkit_find_controller_search(finder, text.c_str(), findOptions, FindPosition::limit + 1);
        pending_.push_back({Request::search, searches_});
    }
    showPosition();
}

void FindBar::step(bool forward)
{
    WebKitFindController* finder = finderOf(view_);
    if (!finder || !entry_)
        return;
    const char* text = gtk_entry_get_text(entry_);
    if (text && searched_ != text)
    {
        search(text);
        return;
    }
    if (searched_.empty())
        return;
    if (forward)
        webkit_find_controller_search_next(finder);
    else
        webkit_find_controller_search_previous(finder);
    pending_.push_back({forward ? Request::next : Request::previous, searches_});
}

void FindBar::answered(bool found, guint count)
{
    if (pending_.empty())
        return; // a search the engine started itself, or one from before a new document
    const Pending answer = pending_.front();
    pending_.pop_front();
    if (answer.search != searches_)
        return;
    if (!found)
        where_.notFound();
    else if (answer.request == Request::search)
        where_.found(count);
    else
        where_.stepped(answer.request == Request::next);
    showPosition();
}

void FindBar::showPosition()
{
    while (pending_.size() > mostPending)
        pending_.pop_front();
    if (!position_)
        return;
    const std::string text = positionText(where_);
    gtk_label_set_text(position_, text.c_str());
    // The theme marks an entry whose text is nowhere on the page.
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(entry_));
    if (where_.state() == FindPosition::State::none)
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    else
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
}

gboolean FindBar::viewKeyPressed(GtkWidget*, GdkEventKey* event, gpointer self) noexcept
{
    auto* bar = static_cast<FindBar*>(self);
    const FindCommand command = findCommandForKey(shortcutKeyval(event), event->state);
    try
    {
        switch (command)
        {
        case FindCommand::none:
            return FALSE;
        case FindCommand::open:
            bar->open();
            return TRUE;
        case FindCommand::next:
        case FindCommand::previous:
            // From a closed bar the key opens it, on the first match of its last text.
            if (bar->isOpen())
                bar->step(command == FindCommand::next);
            else
                bar->open();
            return TRUE;
        }
    }
    catch (...)
    {
    }
    return TRUE;
}

gboolean FindBar::entryKeyPressed(GtkWidget*, GdkEventKey* event, gpointer self) noexcept
{
    auto* bar = static_cast<FindBar*>(self);
    const guint keyval = shortcutKeyval(event);
    const guint modifiers = shortcutModifiers(event->state);
    try
    {
        // Enter alone is the entry's "activate"; with Shift it goes back.
        if (isEnter(keyval) && modifiers == GDK_SHIFT_MASK)
        {
            bar->step(false);
            return TRUE;
        }
        switch (findCommandForKey(keyval, event->state))
        {
        case FindCommand::open:
            gtk_editable_select_region(GTK_EDITABLE(bar->entry_), 0, -1);
            return TRUE;
        case FindCommand::next:
        case FindCommand::previous:
            if (keyval != GDK_KEY_F3)
                return FALSE; // Ctrl+G: the search entry's own next-match and previous-match
            bar->step(!(modifiers & GDK_SHIFT_MASK));
            return TRUE;
        case FindCommand::none:
            return FALSE;
        }
    }
    catch (...)
    {
    }
    return FALSE;
}

void FindBar::textChanged(GtkSearchEntry* entry, gpointer self) noexcept
{
    auto* bar = static_cast<FindBar*>(self);
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    // Enter may have searched for the text already, before the entry's delay ran out.
    try
    {
        if (bar->isOpen() && text && bar->searched_ != text)
            bar->search(text);
    }
    catch (...)
    {
    }
}

void FindBar::activated(GtkEntry*, gpointer self) noexcept
{
    try
    {
        static_cast<FindBar*>(self)->step(true);
    }
    catch (...)
    {
    }
}

void FindBar::nextAsked(gpointer self) noexcept
{
    try
    {
        static_cast<FindBar*>(self)->step(true);
    }
    catch (...)
    {
    }
}

void FindBar::previousAsked(gpointer self) noexcept
{
    try
    {
        static_cast<FindBar*>(self)->step(false);
    }
    catch (...)
    {
    }
}

void FindBar::closeAsked(gpointer self) noexcept
{
    auto* bar = static_cast<FindBar*>(self);
    if (bar->bar_)
        gtk_search_bar_set_search_mode(bar->bar_, FALSE);
}

void FindBar::modeChanged(GObject*, GParamSpec*, gpointer self) noexcept
{
    auto* bar = static_cast<FindBar*>(self);
    if (bar->isOpen())
        return;
    // Closed: the highlight goes, the entry keeps its text for the next time, and the keys go
    // back to the page.
    ++bar->searches_;
    bar->searched_.clear();
    bar->where_.reset();
    bar->showPosition();
    if (WebKitFindController* finder = finderOf(bar->view_))
        webkit_find_controller_search_finish(finder);
    if (bar->view_)
        gtk_widget_grab_focus(GTK_WIDGET(bar->view_));
    // Out of the window while closed: its box and buttons leave the accessibility tree.
    if (bar->bar_)
        if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(bar->bar_)))
            gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(bar->bar_));
}

void FindBar::foundText(WebKitFindController*, guint count, gpointer self) noexcept
{
    try
    {
        static_cast<FindBar*>(self)->answered(true, count);
    }
    catch (...)
    {
    }
}

void FindBar::notFound(WebKitFindController*, gpointer self) noexcept
{
    try
    {
        static_cast<FindBar*>(self)->answered(false, 0);
    }
    catch (...)
    {
    }
}

void FindBar::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept
{
    auto* bar = static_cast<FindBar*>(self);
    try
    {
        if (event == WEBKIT_LOAD_COMMITTED)
        {
            // The old document's matches are gone, and so are answers still to come about them.
            ++bar->searches_;
            bar->where_.reset();
            bar->showPosition();
        }
        else if (event == WEBKIT_LOAD_FINISHED && bar->isOpen() && !bar->searched_.empty())
            bar->search(std::string(bar->searched_));
    }
    catch (...)
    {
    }
}

void FindBar::barDestroyed(GtkWidget*, gpointer self) noexcept
{
    auto* bar = static_cast<FindBar*>(self);
    bar->bar_ = nullptr;
    bar->entry_ = nullptr;
    bar->position_ = nullptr;
    bar->next_ = nullptr;
    bar->previous_ = nullptr;
}
} // namespace quillmere

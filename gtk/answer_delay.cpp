// The moment a new question's answers wait, on a GLib timer, with the question's own events.
#include "gtk/answer_delay.hpp"

#include "core/answer_delay.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace quillmere
{
namespace
{
// Every button in `widget`'s tree, internal children (a bar's close button) included.
void findButtons(GtkWidget* widget, std::vector<GtkWidget*>& found)
{
    if (GTK_IS_BUTTON(widget))
        found.push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer into)
            { findButtons(child, *static_cast<std::vector<GtkWidget*>*>(into)); },
            &found);
}

struct Hold
{
    AnswerDelay delay;
    std::vector<GtkWidget*> answers; // weak pointers
    GtkWidget* firstFocus = nullptr; // a weak pointer
    GtkWidget* toplevel = nullptr;   // the question's window once it shows; a weak pointer
    GtkGesture* presses = nullptr;   // one reference of ours
    guint timer = 0;

    Hold() = default;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold()
    {
        if (timer)
            g_source_remove(timer);
        if (presses)
            g_object_unref(presses);
        if (toplevel)
        {
            g_signal_handlers_disconnect_by_data(toplevel, this);
            g_object_remove_weak_pointer(G_OBJECT(toplevel),
                                         reinterpret_cast<gpointer*>(&toplevel));
        }
        for (GtkWidget*& answer : answers)
            if (answer)
                g_object_remove_weak_pointer(G_OBJECT(answer),
                                             reinterpret_cast<gpointer*>(&answer));
        if (firstFocus)
            g_object_remove_weak_pointer(G_OBJECT(firstFocus),
                                         reinterpret_cast<gpointer*>(&firstFocus));
    }

    void setSensitive(bool sensitive)
    {
        for (GtkWidget* answer : answers)
            if (answer)
                gtk_widget_set_sensitive(answer, sensitive);
    }

    // Waits for the answers to become ready, and lets them go then.
    void schedule()
    {
        if (timer)
            g_source_remove(timer);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            delay.remaining(AnswerDelay::Clock::now()));
        timer = g_timeout_add(static_cast<guint>(wait.count()), tick, this);
    }

    static gboolean tick(gpointer data) noexcept
    {
        auto* hold = static_cast<Hold*>(data);
        hold->timer = 0;
        if (!hold->delay.ready(AnswerDelay::Clock::now()))
        {
            hold->schedule();
            return G_SOURCE_REMOVE;
        }
        hold->setSensitive(true);
        if (hold->firstFocus)
            gtk_widget_grab_focus(hold->firstFocus);
        return G_SOURCE_REMOVE;
    }

    // The question is on the screen (again), or its window came back to the front.
    void shown()
    {
        delay.shown(AnswerDelay::Clock::now());
        setSensitive(false);
        schedule();
    }

    // A click or key came to the question.
    void input()
    {
        const auto now = AnswerDelay::Clock::now();
        if (delay.ready(now))
            return;
        delay.input(now);
        schedule();
    }

    static void mapped(GtkWidget* question, gpointer data) noexcept
    {
        auto* hold = static_cast<Hold*>(data);
        hold->shown();
        GtkWidget* window = gtk_widget_get_toplevel(question);
        if (!hold->toplevel && GTK_IS_WINDOW(window))
        {
            hold->toplevel = window;
            g_object_add_weak_pointer(G_OBJECT(window),
                                      reinterpret_cast<gpointer*>(&hold->toplevel));
            g_signal_connect(window, "focus-in-event", G_CALLBACK(focused), hold);
        }
    }

    static gboolean focused(GtkWidget*, GdkEvent*, gpointer data) noexcept
    {
        static_cast<Hold*>(data)->shown();
        return FALSE;
    }

    // Sees each press on the question before its widgets do (an insensitive button swallows
    // it), without taking it.
    static void pressed(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer data) noexcept
    {
        static_cast<Hold*>(data)->input();
    }

    // A window's keys come to it before its focus widget: while the answers wait, they go
    // nowhere (Escape and Enter included).
    static gboolean key(GtkWidget*, GdkEvent* event, gpointer data) noexcept
    {
        auto* hold = static_cast<Hold*>(data);
        if (hold->delay.ready(AnswerDelay::Clock::now()))
            return FALSE;
        if (gdk_event_get_event_type(event) == GDK_KEY_PRESS)
            hold->input();
        return TRUE;
    }

    static void freed(gpointer data, GClosure*) noexcept { delete static_cast<Hold*>(data); }
};
} // namespace

void holdAnswers(GtkWidget* question, GtkWidget* firstFocus)
{
    auto owned = std::make_unique<Hold>();
    Hold* hold = owned.get();
    std::vector<GtkWidget*> buttons;
    findButtons(question, buttons);
    // Reserved first: each element's address is a weak pointer's.
    hold->answers.reserve(buttons.size());
    for (GtkWidget* button : buttons)
    {
        hold->answers.push_back(button);
        g_object_add_weak_pointer(G_OBJECT(button),
                                  reinterpret_cast<gpointer*>(&hold->answers.back()));
    }
    if (firstFocus)
    {
        hold->firstFocus = firstFocus;
        g_object_add_weak_pointer(G_OBJECT(firstFocus),
                                  reinterpret_cast<gpointer*>(&hold->firstFocus));
    }
    hold->setSensitive(false);
    hold->presses = gtk_gesture_multi_press_new(question);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(hold->presses),
                                               GTK_PHASE_CAPTURE);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(hold->presses), 0);
    g_signal_connect(hold->presses, "pressed", G_CALLBACK(Hold::pressed), hold);
    if (GTK_IS_WINDOW(question))
    {
        g_signal_connect(question, "key-press-event", G_CALLBACK(Hold::key), hold);
        g_signal_connect(question, "key-release-event", G_CALLBACK(Hold::key), hold);
    }
    // The hold is the question's: it goes with the question's handlers, when it is destroyed.
    g_signal_connect_data(question, "map", G_CALLBACK(Hold::mapped), owned.release(), Hold::freed,
                          GConnectFlags{});
}
} // namespace quillmere

// Web notifications sent to the desktop's notification service, and its answers.
#include "gtk/desktop_notifications.hpp"

#include "core/log.hpp"
#include "gtk/translation.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace quillmere
{
namespace
{
// Passes a page's notifications to the desktop service over D-Bus and carries clicks and closes
// back to the page. A request becomes an entry in the shown list and waits there until the bus is
// connected and the service's capabilities are known. Then it is sent, and the answer fills in the
// service's id, by which later signals find the entry. The first request starts this chain, and
// each later step begins in the callback of the one before. An entry leaves the list when either
// side closes it or when it is refused.
constexpr const char* serviceName = "org.freedesktop.Notifications";
constexpr const char* servicePath = "/org/freedesktop/Notifications";
constexpr const char* serviceInterface = "org.freedesktop.Notifications";
// The name and icon the desktop shows with each notification, and the desktop entry it belongs
// to (packaging/linux/quillmere.desktop).
constexpr const char* productName = "Quillmere";
constexpr const char* productIcon = "quillmere";
constexpr const char* desktopEntry = "quillmere";

// What an answer of the service carries back to us: which notification it was for. Deleted by
// the answer's callback.
struct Pending
{
    DesktopNotifications* self;
    std::uint64_t serial;
};

// A successful call leaves the error null, which does not match, so this is true only for a call
// stopped through the cancellable. The callbacks ask it before they use their data pointer,
// because after a cancel the object behind it may be gone.
bool cancelled(const GError* error) noexcept
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}
} // namespace

// One notification, from the page's request until it is closed or refused. It is held through a
// unique_ptr and cannot be copied, because GLib keeps the address of its window field: the entry
// must not move when the vector grows.
struct DesktopNotifications::Shown
{
    // Ours, given at once and not reused, so that an answer can find its entry before the
    // service's id is known.
    std::uint64_t serial = 0;
    std::uint32_t id = 0; // the service's, once it has answered
    bool sent = false;
    WebKitNotification* notification = nullptr; // one reference of ours
    GtkWidget* window = nullptr;                // the page's window; a weak pointer
    std::string activationToken;                // what the service gave for a click, if any

    Shown() = default;
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
    // The weak pointer is taken back while the window lives; otherwise the window would write null
    // into freed memory when it dies. If the window went first, the field is already null.
    ~Shown()
    {
        if (window)
            g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        if (notification)
            g_object_unref(notification);
    }
};

DesktopNotifications::DesktopNotifications() : cancellable_(g_cancellable_new()) {}

DesktopNotifications::~DesktopNotifications()
{
    // Answers still on their way find the cancellable cancelled and touch nothing of ours.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // A view that outlives this object must neither call showRequested with a dangling pointer nor
    // write to a freed slot. A slot that is null belongs to a view already gone.
    for (auto& slot : views_)
        if (*slot)
        {
            g_signal_handlers_disconnect_by_data(*slot, this);
            g_object_remove_weak_pointer(G_OBJECT(*slot), slot.get());
        }
    // A notification object can outlive our reference to it, so its handler goes before the
    // entries are freed.
    for (auto& shown : shown_)
        g_signal_handlers_disconnect_by_data(shown->notification, this);
    if (bus_)
    {
        if (subscription_)
            g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
}

void DesktopNotifications::watch(WebKitWebView* view)
{
    g_signal_connect(view, "show-notification", G_CALLBACK(showRequested), this);
    // The slot lives on the heap because GLib stores its address; a plain gpointer inside the
    // vector would move when the vector grows.
    views_.push_back(std::make_unique<gpointer>(view));
    g_object_add_weak_pointer(G_OBJECT(view), views_.back().get());
}

void DesktopNotifications::connect()
{
    // One attempt serves all the notifications that arrive while it is under way, and once the bus
    // is there it is kept.
    if (bus_ || connecting_)
        return;
    connecting_ = true;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, busArrived, this);
}

void DesktopNotifications::busArrived(GObject*, GAsyncResult* result, gpointer data) noexcept
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (cancelled(error))
    {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<DesktopNotifications*>(data);
    // Cleared on failure too, so that the next notification can ask for the bus again.
    self->connecting_ = false;
    if (bus)
        self->connected(bus);
    else
        self->refuseWaiting(error);
    g_clear_error(&error);
}

void DesktopNotifications::connected(GDBusConnection* bus)
{
    // Takes over the reference that g_bus_get_finish returned; the destructor drops it. The
    // subscription names no member, so desktopSignal gets all signals of the interface and sorts
    // them by name.
    bus_ = bus;
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, serviceName, serviceInterface, nullptr, servicePath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, desktopSignal, this, nullptr);
    // Load bearing: whether the body is markup decides how the page's text is sent.
    g_dbus_connection_call(bus_, serviceName, servicePath, serviceInterface, "GetCapabilities",
                           nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_, capabilitiesArrived, this);
}

void DesktopNotifications::refuseWaiting(const GError* error)
{
    try
    {
        logLine(std::string("Notifications cannot reach the desktop (") +
                (error && error->message ? error->message : "no session bus") +
                "); the notification was refused");
    }
    catch (...)
    {
    }
    // Each waiting page hears its notification close; a later one asks for the bus again.
    while (!shown_.empty())
    {
        // Our extra reference keeps the object alive after forget has erased the entry and the
        // entry's reference. Forgetting first also disconnects closedByPage, so the close below
        // does not come back into the list.
        WebKitNotification* notification =
            WEBKIT_NOTIFICATION(g_object_ref(shown_.back()->notification));
        forget(shown_.back().get());
        webkit_notification_close(notification);
        g_object_unref(notification);
    }
}

gboolean DesktopNotifications::showRequested(WebKitWebView* view, WebKitNotification* notification,
                                             gpointer data) noexcept
{
    auto* self = static_cast<DesktopNotifications*>(data);
    try
    {
        auto shown = std::make_unique<Shown>();
        shown->serial = self->nextSerial_++;
        shown->notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
        GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (GTK_IS_WINDOW(window))
        {
            shown->window = window;
            g_object_add_weak_pointer(G_OBJECT(window),
                                      reinterpret_cast<gpointer*>(&shown->window));
        }
        g_signal_connect(notification, "closed", G_CALLBACK(closedByPage), self);
        self->shown_.push_back(std::move(shown));
        // Until the bus and the service's capabilities are there, it waits with the others.
        if (self->markup_)
            self->send(*self->shown_.back());
        else
            self->connect();
    }
    catch (...)
    {
        logLine("A notification could not be shown");
    }
    // TRUE tells WebKit the request was handled, so it does not show a notification of its own,
    // even after a failure above.
    return TRUE;
}

void DesktopNotifications::capabilitiesArrived(GObject* bus, GAsyncResult* result,
                                               gpointer data) noexcept
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (cancelled(error))
    {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<DesktopNotifications*>(data);
    // A failed call counts as no markup: markup_ still gets a value, so the waiting notifications
    // go out as plain text instead of waiting on.
    bool markup = false;
    if (reply)
    {
        GVariantIter* capabilities = nullptr;
        g_variant_get(reply, "(as)", &capabilities);
        const gchar* capability = nullptr;
        // The "&s" format borrows each string from the reply, which is therefore released only
        // after the loop.
        while (g_variant_iter_next(capabilities, "&s", &capability))
            markup = markup || g_strcmp0(capability, "body-markup") == 0;
        g_variant_iter_free(capabilities);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    // From here on showRequested sends at once; the loop below sends what waited. Entries the page
    // closed meanwhile have already left the list.
    self->markup_ = markup;
    try
    {
        for (auto& shown : self->shown_)
            if (!shown->sent)
                self->send(*shown);
    }
    catch (...)
    {
        logLine("A notification could not be shown");
    }
}

// Needs bus_ and markup_ to be set, as both callers ensure. With markup, a body of "a < b" goes
// out as "a &lt; b"; without it the text goes unchanged, since the reader would otherwise see the
// escape itself.
void DesktopNotifications::send(Shown& shown)
{
    shown.sent = true;
    const char* title = webkit_notification_get_title(shown.notification);
    const char* body = webkit_notification_get_body(shown.notification);
    // A page's text is plain text: where the service reads markup, it is escaped.
    gchar* text =
        *markup_ ? g_markup_escape_text(body ? body : "", -1) : g_strdup(body ? body : "");
    // Keys and labels alternate; "default" is the key desktopSignal expects back for a click.
    const gchar* actions[] = {"default", _("Open"), nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktopEntry));
    // The zero asks for a new notification rather than replacing one, and the last -1 leaves the
    // time on screen to the service. The variant copies the text, so it can be freed right after.
    GVariant* parameters = g_variant_new("(susss^asa{sv}i)", productName, 0u, productIcon,
                                         title ? title : "", text, actions, &hints, -1);
    g_free(text);
    g_dbus_connection_call(bus_, serviceName, servicePath, serviceInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           notifyAnswered, new Pending{this, shown.serial});
}

void DesktopNotifications::notifyAnswered(GObject* bus, GAsyncResult* result,
                                          gpointer data) noexcept
{
    // Copied out and deleted first, so that no return below has to free it, the cancelled one
    // included.
    const Pending pending = *static_cast<Pending*>(data);
    delete static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (cancelled(error))
    {
        g_error_free(error);
        return;
    }
    DesktopNotifications* self = pending.self;
    // Looked up by serial, since the page may have closed the notification during the call and a
    // kept pointer would dangle. If serial 1 was closed and the answer brings id 42, no entry is
    // found and 42 is taken off the desktop.
    Shown* shown = self->findSerial(pending.serial);
    if (!reply)
    {
        try
        {
            logLine(std::string("The desktop did not show a notification: ") +
                    (error && error->message ? error->message : "no answer"));
        }
        catch (...)
        {
        }
        g_clear_error(&error);
        if (shown)
            self->forget(shown);
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (shown)
        shown->id = id;
    else
        self->closeOnDesktop(id); // the page closed it before the desktop had it
}

void DesktopNotifications::closedByPage(WebKitNotification* notification, gpointer data) noexcept
{
    auto* self = static_cast<DesktopNotifications*>(data);
    const auto found = std::find_if(self->shown_.begin(), self->shown_.end(),
                                    [notification](const auto& shown)
                                    { return shown->notification == notification; });
    if (found == self->shown_.end())
        return;
    // A zero id means the service has not answered. Then only the entry goes, and notifyAnswered
    // closes the notification once its id arrives.
    if ((*found)->id)
        self->closeOnDesktop((*found)->id);
    self->forget(found->get());
}

// Nobody waits for an answer, and without the cancellable the destructor does not stop the
// request. Callers hold an id the service gave, so bus_ is set.
void DesktopNotifications::closeOnDesktop(std::uint32_t id)
{
    g_dbus_connection_call(bus_, serviceName, servicePath, serviceInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
}

void DesktopNotifications::desktopSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* name, GVariant* parameters,
                                         gpointer data) noexcept
{
    auto* self = static_cast<DesktopNotifications*>(data);
    // The types are checked first because g_variant_get requires its format to match the value.
    const bool closed = g_strcmp0(name, "NotificationClosed") == 0 &&
                        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"));
    const bool invoked =
        (g_strcmp0(name, "ActionInvoked") == 0 || g_strcmp0(name, "ActivationToken") == 0) &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"));
    if (!closed && !invoked)
        return;
    guint32 id = 0;
    const gchar* text = nullptr;
    if (closed)
        g_variant_get(parameters, "(uu)", &id, nullptr);
    else
        g_variant_get(parameters, "(u&s)", &id, &text);
    // Entries still without an answer have id zero too, so a zero from the bus must not reach
    // findId. An id that is not ours finds nothing and is dropped.
    Shown* shown = id ? self->findId(id) : nullptr;
    if (!shown)
        return;
    if (closed)
    {
        // The page hears of it; its own close must not come back here.
        WebKitNotification* notification = WEBKIT_NOTIFICATION(g_object_ref(shown->notification));
        self->forget(shown);
        webkit_notification_close(notification);
        g_object_unref(notification);
        return;
    }
    if (g_strcmp0(name, "ActivationToken") == 0)
    {
        // Sent just before the click's ActionInvoked: what lets the window come forward.
        try
        {
            shown->activationToken = text ? text : "";
        }
        catch (...)
        {
        }
        return;
    }
    if (g_strcmp0(text, "default") != 0)
        return;
    // The window may be gone while the entry remains; the page still hears the click.
    if (shown->window)
    {
        if (!shown->activationToken.empty())
            gtk_window_set_startup_id(GTK_WINDOW(shown->window), shown->activationToken.c_str());
        gtk_window_present(GTK_WINDOW(shown->window));
    }
    webkit_notification_clicked(shown->notification);
}

DesktopNotifications::Shown* DesktopNotifications::findSerial(std::uint64_t serial) noexcept
{
    for (auto& shown : shown_)
        if (shown->serial == serial)
            return shown.get();
    return nullptr;
}

DesktopNotifications::Shown* DesktopNotifications::findId(std::uint32_t id) noexcept
{
    for (auto& shown : shown_)
        if (shown->id == id)
            return shown.get();
    return nullptr;
}

// Frees the entry and its reference, so callers must not use `shown` afterwards and take their own
// reference if they still need the notification. The handler is disconnected first, while the
// entry still holds the object.
void DesktopNotifications::forget(Shown* shown) noexcept
{
    g_signal_handlers_disconnect_by_data(shown->notification, this);
    const auto found = std::find_if(shown_.begin(), shown_.end(),
                                    [shown](const auto& held) { return held.get() == shown; });
    if (found != shown_.end())
        shown_.erase(found);
}
} // namespace quillmere

// Web notifications on the desktop: each notification a page shows (once its site is allowed to)
// goes to the desktop's notification service (org.freedesktop.Notifications on the session bus)
// under the product's name and icon, "Quillmere" and "quillmere", as the notifications of a
// Windows app carry its name. Clicking one brings the page's window to the front and raises the
// notification's `click` event in the page; closing it on the desktop raises its `close` event,
// and a page that closes it takes it off the desktop.
//
// The engine's own notifications carry the program's file name and no icon, and cannot be
// clicked, so the shell sends them itself. Without a session bus a notification is refused: the
// page hears its `close` event and the shell logs one line.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere
{
class DesktopNotifications
{
  public:
    DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;
    // Stops listening; notifications on the desktop stay there, unconnected to pages.
    ~DesktopNotifications();

    // Sends `view`'s notifications to the desktop.
    void watch(WebKitWebView* view);

  private:
    struct Shown;

    static gboolean showRequested(WebKitWebView* view, WebKitNotification* notification,
                                  gpointer self) noexcept;
    static void busArrived(GObject* source, GAsyncResult* result, gpointer self) noexcept;
    static void closedByPage(WebKitNotification* notification, gpointer self) noexcept;
    static void capabilitiesArrived(GObject* bus, GAsyncResult* result, gpointer self) noexcept;
    static void notifyAnswered(GObject* bus, GAsyncResult* result, gpointer serial) noexcept;
    static void desktopSignal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                              const gchar* interface, const gchar* name, GVariant* parameters,
                              gpointer self) noexcept;

    void connect();
    void connected(GDBusConnection* bus);
    void refuseWaiting(const GError* error);
    void send(Shown& shown);
    void closeOnDesktop(std::uint32_t id);
    Shown* findSerial(std::uint64_t serial) noexcept;
    Shown* findId(std::uint32_t id) noexcept;
    void forget(Shown* shown) noexcept;

    GDBusConnection* bus_ = nullptr; // one reference of ours
    // The session bus is asked for on the first notification, without waiting for it: the
    // window never pauses on the bus, and a shell that no page notifies never connects.
    bool connecting_ = false;
    GCancellable* cancellable_ = nullptr;
    guint subscription_ = 0;
    // Whether the service reads markup in a notification's body; unknown until it says.
    std::optional<bool> markup_;
    std::uint64_t nextSerial_ = 1;
    std::vector<std::unique_ptr<Shown>> shown_;
    // The views watched, each a weak pointer: null once gone.
    std::vector<std::unique_ptr<gpointer>> views_;
};
} // namespace quillmere

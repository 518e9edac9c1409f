// What the Linux shell asks of the display it runs on: the monitor it places windows on, and the
// desktop's handler for an address, started so that it may come to the front.
#pragma once

#include <gtk/gtk.h>

namespace quillmere
{
// The display's primary monitor, or its first where none is marked primary; null without a
// display or a monitor.
GdkMonitor* primaryMonitor(GdkDisplay* display) noexcept;

// Hands `address` to the desktop's default handler for it through GIO. With a display, the launch
// carries the display's launch context (the current event's time and startup notification), so
// the program that opens it may come to the front: the activation token on Wayland, the startup
// id on X11. False, with `error` set when it is not null, when no program took the address.
bool launchDefaultHandler(GdkDisplay* display, const char* address, GError** error) noexcept;
} // namespace quillmere

#pragma once
// Which display the program opens. In a Wayland session an X server (Xwayland) is usually
// reachable too: there the program opens it, since only on X11 can a window be placed, kept
// above the others and shown without taking the player's focus, which the notification window
// needs and the main window's centring uses. A GDK_BACKEND the player set is followed as it is.

namespace pelmoran::host {

// Before the toolkit opens its display: X11 first, then whatever else the toolkit knows.
void prefer_x11_display();

// After the toolkit opened its display: whether it is an X11 one.
bool on_x11_display();

}  // namespace pelmoran::host

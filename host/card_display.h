#pragma once
// The X server beside a Wayland compositor (Xwayland), opened in this process as a second display
// for the notification window: only on X11 can a window be placed, kept above the others and
// shown without taking the player's keyboard. It is asked after start-up, under a bound, so a
// silent server never holds the launcher. When the server goes away (Xwayland ended), the cards
// go with it and the launcher goes on: the toolkit would end the whole process.
#include <chrono>
#include <functional>
#include <string>

typedef struct _GdkDisplay GdkDisplay;

namespace pelmoran::host {

struct CardDisplayEvents {
  // On the main loop, once the display is open.
  std::function<void(GdkDisplay*)> opened;
  // On the main loop, once the server is gone: every window on the display must go before it
  // is closed right after.
  std::function<void(GdkDisplay*)> lost;
  // On the main loop, when the display was not opened: `silent`, the server did not answer in
  // time (a thread is still held by it); else it refused or could not be opened.
  std::function<void(bool silent)> failed;
};

// Opens the X display `name` if it answers within `bound`; says on the error stream why not.
void open_card_display(const std::string& name, std::chrono::milliseconds bound, CardDisplayEvents events);

}  // namespace pelmoran::host

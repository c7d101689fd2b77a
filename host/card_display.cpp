#include "host/card_display.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "host/display_backend.h"

namespace pelmoran::host {
namespace {

struct OpenDisplay {
  std::string name;
  GdkDisplay* display = nullptr;
  CardDisplayEvents events;
  bool lost = false;
};

// GDK's own handler ends the process. Xlib calls the display's exit handler right after this one.
int ignore_io_error(Display*) { return 0; }

gboolean close_lost(gpointer data) {
  std::unique_ptr<OpenDisplay> open(static_cast<OpenDisplay*>(data));
  if (open->events.lost) open->events.lost(open->display);
  gdk_display_close(open->display);
  return G_SOURCE_REMOVE;
}

// Called inside whichever Xlib call found the connection broken: the display is closed later, on
// the main loop, once that call has unwound. Every later call on it returns at once.
void on_connection_lost(Display*, void* data) {
  auto* open = static_cast<OpenDisplay*>(data);
  if (open->lost) return;
  open->lost = true;
  g_printerr("the X server %s of the notification window went away: the next card asks for it again\n",
             open->name.c_str());
  g_idle_add(close_lost, open);
}

}  // namespace

void open_card_display(const std::string& name, std::chrono::milliseconds bound, CardDisplayEvents events) {
  ask_x_server_later(name, bound, [name, events = std::move(events)](XAnswer x) mutable {
    if (x == XAnswer::kSilent) {
      g_printerr("the X server %s did not answer in time: no notification window\n", name.c_str());
      if (events.failed) events.failed(true);
      return;
    }
    // The toolkit was allowed Wayland alone for its own display.
    gdk_set_allowed_backends("x11");
    GdkDisplay* display = x == XAnswer::kAnswered ? gdk_display_open(name.c_str()) : nullptr;
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
      g_printerr("notification window: cannot open the X display %s\n", name.c_str());
      if (display) gdk_display_close(display);
      if (events.failed) events.failed(false);
      return;
    }
    auto* open = new OpenDisplay{name, display, std::move(events)};
    XSetIOErrorHandler(ignore_io_error);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_connection_lost, open);
    if (open->events.opened) open->events.opened(display);
  });
}

}  // namespace pelmoran::host

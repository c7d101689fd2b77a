#include "host/display_backend.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace pelmoran::host {

void prefer_x11_display() {
  // GDK_BACKEND, where set, still picks among these; where no X server answers, the toolkit
  // goes on to Wayland.
  gdk_set_allowed_backends("x11,*");
}

bool on_x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

}  // namespace pelmoran::host

#include "host/render_mode.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pelmoran::host {

WebKitSettings* new_view_settings(GdkScreen* screen) {
  WebKitSettings* settings = webkit_settings_new();
  // Without a compositing manager the X server keeps no copy of a covered window: the uncovered
  // part must be drawn again at once. In accelerated mode WebKit keeps no frame in this process
  // to draw it with and leaves the view's background there until the page paints anew (a hover,
  // an animation), so the page renders here instead. Under a compositor it stays accelerated:
  // rendered here, a transparent page's shadows are drawn over themselves and darken.
  if (screen && !gdk_screen_is_composited(screen)) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace pelmoran::host

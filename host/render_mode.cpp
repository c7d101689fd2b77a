#include "host/render_mode.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pelmoran::host {
namespace {

constexpr const char* kDefaultPolicy = "pelmoran-default-acceleration-policy";

// Without a compositing manager the X server keeps no copy of a covered window: the uncovered
// part must be drawn again at once. In accelerated mode WebKit keeps no frame in this process
// to draw it with and leaves the view's background there until the page paints anew (a hover,
// an animation), so it must render here instead.
void apply(GdkScreen* screen, WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  auto* saved = static_cast<WebKitHardwareAccelerationPolicy*>(g_object_get_data(G_OBJECT(settings), kDefaultPolicy));
  if (!saved) {
    saved = g_new(WebKitHardwareAccelerationPolicy, 1);
    *saved = webkit_settings_get_hardware_acceleration_policy(settings);
    g_object_set_data_full(G_OBJECT(settings), kDefaultPolicy, saved, g_free);
  }
  webkit_settings_set_hardware_acceleration_policy(
      settings, gdk_screen_is_composited(screen) ? *saved : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

void follow_screen_compositing(WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(view));
  apply(screen, view);
  g_signal_connect_object(screen, "composited-changed",
                          G_CALLBACK(+[](GdkScreen* s, gpointer v) { apply(s, WEBKIT_WEB_VIEW(v)); }), view,
                          GConnectFlags(0));
}

}  // namespace pelmoran::host

#include "host/page_scale.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

namespace pelmoran::host {
namespace {

constexpr double kBaseDpi = 96.0;

void apply(WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(view));
  webkit_web_view_set_zoom_level(view, zoom_for_font_resolution(screen ? gdk_screen_get_resolution(screen) : -1));
}

}  // namespace

double zoom_for_font_resolution(double dpi) {
  // A resolution above 96 dpi is how some desktops scale everything up: the page follows it.
  if (!std::isfinite(dpi) || dpi <= 0 || dpi >= kBaseDpi) return 1.0;
  return kBaseDpi / dpi;
}

void keep_page_at_window_scale(WebKitWebView* view) {
  apply(view);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(view));
  if (!screen) return;
  g_signal_connect_object(screen, "notify::resolution", G_CALLBACK(+[](GdkScreen*, GParamSpec*, gpointer data) {
                            apply(WEBKIT_WEB_VIEW(data));
                          }),
                          view, GConnectFlags(0));
}

}  // namespace pelmoran::host

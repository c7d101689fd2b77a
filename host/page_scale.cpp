#include "host/page_scale.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

namespace pelmoran::host {
namespace {

constexpr double kBaseDpi = 96.0;

bool known(double dpi) { return std::isfinite(dpi) && dpi > 0; }

double resolution_of(GdkScreen* screen) { return screen ? gdk_screen_get_resolution(screen) : -1; }

constexpr char kMostKey[] = "pelmoran-most-text-scale";

void apply(WebKitWebView* view) {
  const auto* most = static_cast<const double*>(g_object_get_data(G_OBJECT(view), kMostKey));
  double dpi = resolution_of(gtk_widget_get_screen(GTK_WIDGET(view)));
  webkit_web_view_set_zoom_level(view, zoom_for_font_resolution(dpi, most ? *most : kNoLimit));
}

}  // namespace

double text_scale(double dpi, double most) {
  if (!known(dpi)) return 1.0;
  // A resolution above 96 dpi is how some desktops scale everything up: the page follows it.
  return std::clamp(dpi / kBaseDpi, 1.0, std::isnan(most) ? 1.0 : std::max(most, 1.0));
}

double zoom_for_font_resolution(double dpi, double most) {
  if (!known(dpi)) return 1.0;
  return text_scale(dpi, most) * kBaseDpi / dpi;
}

double screen_text_scale(GdkScreen* screen, double most) { return text_scale(resolution_of(screen), most); }

void keep_page_at_window_scale(WebKitWebView* view, double most) {
  g_object_set_data_full(G_OBJECT(view), kMostKey, new double(most),
                         [](gpointer p) { delete static_cast<double*>(p); });
  apply(view);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(view));
  if (!screen) return;
  // Set again for a view already kept: one handler is enough.
  if (g_object_get_data(G_OBJECT(view), "pelmoran-follows-resolution")) return;
  g_object_set_data(G_OBJECT(view), "pelmoran-follows-resolution", GINT_TO_POINTER(1));
  g_signal_connect_object(screen, "notify::resolution",
                          G_CALLBACK(+[](GdkScreen*, GParamSpec*, gpointer data) { apply(WEBKIT_WEB_VIEW(data)); }),
                          view, GConnectFlags(0));
}

}  // namespace pelmoran::host

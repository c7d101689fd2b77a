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

struct Limits {
  double most = kNoLimit;
  double least_width = 0;
  double least_height = 0;
};
constexpr char kLimitsKey[] = "pelmoran-page-limits";

// The most the page may be zoomed by in the view as it is allocated now.
double most_for(WebKitWebView* view, const Limits& limits) {
  double most = limits.most;
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  if (allocation.width <= 1 || allocation.height <= 1) return most;  // not laid out yet
  if (limits.least_width > 0) most = std::min(most, allocation.width / limits.least_width);
  if (limits.least_height > 0) most = std::min(most, allocation.height / limits.least_height);
  return most;
}

void apply(WebKitWebView* view) {
  const auto* limits = static_cast<const Limits*>(g_object_get_data(G_OBJECT(view), kLimitsKey));
  const double most = limits ? most_for(view, *limits) : kNoLimit;
  const double dpi = resolution_of(gtk_widget_get_screen(GTK_WIDGET(view)));
  const double zoom = zoom_for_font_resolution(dpi, most);
  if (std::abs(webkit_web_view_get_zoom_level(view) - zoom) > 1e-9) webkit_web_view_set_zoom_level(view, zoom);
}

}  // namespace

double text_scale(double dpi, double most) {
  // A resolution above 96 dpi is how some desktops scale everything up: the page follows it.
  const double wanted = known(dpi) ? std::max(dpi / kBaseDpi, 1.0) : 1.0;
  const double limit = std::isnan(most) ? 1.0 : most;
  return std::max(std::min(wanted, limit), kLeastTextScale);
}

double zoom_for_font_resolution(double dpi, double most) {
  // WebKit zooms the page by a known resolution itself.
  return known(dpi) ? text_scale(dpi, most) * kBaseDpi / dpi : text_scale(dpi, most);
}

double screen_text_scale(GdkScreen* screen, double most) { return text_scale(resolution_of(screen), most); }

void keep_page_at_window_scale(WebKitWebView* view, double most, double least_width, double least_height) {
  g_object_set_data_full(G_OBJECT(view), kLimitsKey, new Limits{most, least_width, least_height},
                         [](gpointer p) { delete static_cast<Limits*>(p); });
  apply(view);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(view));
  if (!screen) return;
  // Set again for a view already kept: one handler each is enough.
  if (g_object_get_data(G_OBJECT(view), "pelmoran-follows-resolution")) return;
  g_object_set_data(G_OBJECT(view), "pelmoran-follows-resolution", GINT_TO_POINTER(1));
  g_signal_connect_object(screen, "notify::resolution",
                          G_CALLBACK(+[](GdkScreen*, GParamSpec*, gpointer data) { apply(WEBKIT_WEB_VIEW(data)); }),
                          view, GConnectFlags(0));
  g_signal_connect(view, "size-allocate",
                   G_CALLBACK(+[](GtkWidget* widget, GdkRectangle*, gpointer) { apply(WEBKIT_WEB_VIEW(widget)); }),
                   nullptr);
}

}  // namespace pelmoran::host

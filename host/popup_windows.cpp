#include "host/popup_windows.h"

#include <gtk/gtk.h>

#include "host/linux_app.h"
#include "host/page_scale.h"

namespace pelmoran::host {
namespace {

// GTK 3 works in logical pixels; the popup rule takes physical ones and the scale. The scale is
// the monitor's effective resolution against 96 dpi: the window scale times the text scale, by
// which the notification page and its window are enlarged too.
shell::WorkArea area_of(GdkMonitor* monitor) {
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  double text = screen_text_scale(gdk_display_get_default_screen(gdk_monitor_get_display(monitor)));
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale, scale * text};
}

void set_empty_input_shape(GtkWindow* window) {
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window), empty);  // kept across re-realisation
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
  cairo_region_destroy(empty);
}

void on_map(GtkWidget* widget, gpointer) { set_empty_input_shape(GTK_WINDOW(widget)); }

}  // namespace

void keep_click_through(GtkWindow* window) {
  set_empty_input_shape(window);
  g_signal_connect(window, "map", G_CALLBACK(on_map), nullptr);
}

shell::NotifyWindow GtkPopupWindows::notify_window() {
  if (app_.has_window(shell::kNotifyLabel)) {
    return app_.notify_cards().page_listens() ? shell::NotifyWindow::kReady : shell::NotifyWindow::kComing;
  }
  app_.ask_again_for_notify_window();  // where its X server went away
  return app_.notify_window_coming() ? shell::NotifyWindow::kComing : shell::NotifyWindow::kNone;
}

void GtkPopupWindows::hold_for_notify(const nlohmann::json& card) { app_.notify_cards().hold(card); }

std::vector<nlohmann::json> GtkPopupWindows::notify_idle() {
  if (!app_.has_window(shell::kNotifyLabel)) return {};
  return app_.notify_cards().page_idle();
}

GdkDisplay* GtkPopupWindows::notify_display() {
  GtkWindow* notify = app_.window(shell::kNotifyLabel);
  return notify ? gtk_widget_get_display(GTK_WIDGET(notify)) : gdk_display_get_default();
}

std::optional<shell::WorkArea> GtkPopupWindows::main_window_monitor() {
  GtkWindow* main = app_.window(shell::kMainLabel);
  GdkWindow* gdk = main ? gtk_widget_get_window(GTK_WIDGET(main)) : nullptr;
  if (!gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  GdkDisplay* cards = notify_display();
  if (!cards || gdk_monitor_get_display(monitor) == cards) return area_of(monitor);
  // The main window on the Wayland display, the cards on the X server beside it: Xwayland lays
  // its monitors out as the compositor does, so the same place and size is the same monitor.
  GdkRectangle wanted{};
  gdk_monitor_get_geometry(monitor, &wanted);
  for (int i = 0; i < gdk_display_get_n_monitors(cards); ++i) {
    GdkMonitor* candidate = gdk_display_get_monitor(cards, i);
    GdkRectangle r{};
    gdk_monitor_get_geometry(candidate, &r);
    if (r.x == wanted.x && r.y == wanted.y && r.width == wanted.width && r.height == wanted.height)
      return area_of(candidate);
  }
  return std::nullopt;
}

std::optional<shell::WorkArea> GtkPopupWindows::primary_monitor() {
  GdkDisplay* display = notify_display();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return area_of(monitor);
}

void GtkPopupWindows::move_notify(shell::Position physical) {
  GtkWindow* w = app_.window(shell::kNotifyLabel);
  if (!w) return;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  if (scale < 1) scale = 1;
  gtk_window_move(w, physical.x / scale, physical.y / scale);
}

std::optional<bool> GtkPopupWindows::notify_visible() {
  GtkWindow* w = app_.window(shell::kNotifyLabel);
  if (!w) return std::nullopt;
  return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
}

Result<void> GtkPopupWindows::show_notify() {
  GtkWindow* w = app_.window(shell::kNotifyLabel);
  if (!w) return err(Error::other("no notification window"));
  gtk_widget_show(GTK_WIDGET(w));
  return {};
}

void GtkPopupWindows::keep_notify_above() {
  GtkWindow* w = app_.window(shell::kNotifyLabel);
  if (!w) return;
  gtk_window_set_keep_above(w, TRUE);
  // A window that no manager stacks keeps its old place among the others when mapped again.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_raise(gdk);
}

Result<void> GtkPopupWindows::emit_popup(const nlohmann::json& card) {
  host_.emit_to(shell::kNotifyLabel, "popup", card);
  app_.notify_cards().sent(card);
  return {};
}

void GtkPopupWindows::hide_notify() {
  if (GtkWindow* w = app_.window(shell::kNotifyLabel)) gtk_widget_hide(GTK_WIDGET(w));
}

}  // namespace pelmoran::host

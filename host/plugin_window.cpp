// Window operations and queries on the calling window. Sizes and positions are physical pixels
// (logical times the scale factor), as the page's window interface expects.
#include <gtk/gtk.h>

#include <cmath>

#include "host/plugin_commands.h"

namespace pelmoran::host {
namespace {

using nlohmann::ordered_json;
using shell::CommandResult;

ordered_json size_value(double width, double height) { return {{"width", std::lround(width)}, {"height", std::lround(height)}}; }
ordered_json position_value(double x, double y) { return {{"x", std::lround(x)}, {"y", std::lround(y)}}; }

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

ordered_json monitor_value(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  ordered_json out = ordered_json::object();
  out["name"] = model ? ordered_json(model) : ordered_json(nullptr);
  out["size"] = size_value(geometry.width * scale, geometry.height * scale);
  out["position"] = position_value(geometry.x * scale, geometry.y * scale);
  out["workArea"] = {{"position", position_value(work.x * scale, work.y * scale)},
                     {"size", size_value(work.width * scale, work.height * scale)}};
  out["scaleFactor"] = static_cast<double>(scale);
  return out;
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

CommandResult start_dragging(const PluginCaller& caller) {
  const GdkEvent* press = caller.last_press;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(caller.window));
  if (press == nullptr || gdk == nullptr) return CommandResult::failure("start_dragging: no mouse press to drag with");
  const auto& button = press->button;
  GdkDevice* device = gdk_event_get_device(press);
  if (device == nullptr) return CommandResult::failure("start_dragging: no mouse press to drag with");
  gdk_window_begin_move_drag_for_device(gdk, device, static_cast<gint>(button.button), static_cast<gint>(button.x_root),
                                        static_cast<gint>(button.y_root), button.time);
  return CommandResult::success(nullptr);
}

}  // namespace

CommandResult window_command(std::string_view command, const nlohmann::json& args, const PluginCaller& caller) {
  GtkWindow* window = caller.window;
  GtkWidget* widget = GTK_WIDGET(window);
  const double scale = gtk_widget_get_scale_factor(widget);
  const auto state = window_state(window);
  GdkDisplay* display = gtk_widget_get_display(widget);

  // Operations.
  if (command == "minimize") {
    gtk_window_iconify(window);
    return CommandResult::success(nullptr);
  }
  if (command == "toggle_maximize") {
    toggle_maximize(window);
    return CommandResult::success(nullptr);
  }
  if (command == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(window)) toggle_maximize(window);
    return CommandResult::success(nullptr);
  }
  if (command == "close") {
    gtk_window_close(window);  // a close request: the window's own close rule decides
    return CommandResult::success(nullptr);
  }
  if (command == "hide") {
    gtk_widget_hide(widget);
    return CommandResult::success(nullptr);
  }
  if (command == "show") {
    gtk_widget_show(widget);
    return CommandResult::success(nullptr);
  }
  if (command == "set_focus") {
    gtk_window_present(window);
    return CommandResult::success(nullptr);
  }
  if (command == "start_dragging") return start_dragging(caller);

  // Queries.
  if (command == "is_maximized") return CommandResult::success(static_cast<bool>(gtk_window_is_maximized(window)));
  if (command == "is_minimized") return CommandResult::success((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (command == "is_fullscreen") return CommandResult::success((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (command == "is_always_on_top") return CommandResult::success((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (command == "is_visible") return CommandResult::success(static_cast<bool>(gtk_widget_get_visible(widget)));
  if (command == "is_focused") return CommandResult::success(static_cast<bool>(gtk_window_is_active(window)));
  if (command == "is_decorated") return CommandResult::success(static_cast<bool>(gtk_window_get_decorated(window)));
  if (command == "is_resizable" || command == "is_maximizable") {
    return CommandResult::success(static_cast<bool>(gtk_window_get_resizable(window)));
  }
  if (command == "is_minimizable") return CommandResult::success(true);
  if (command == "is_closable") return CommandResult::success(static_cast<bool>(gtk_window_get_deletable(window)));
  if (command == "is_enabled") return CommandResult::success(static_cast<bool>(gtk_widget_is_sensitive(widget)));
  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    return CommandResult::success(title ? title : "");
  }
  if (command == "scale_factor") return CommandResult::success(scale);
  if (command == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return CommandResult::success(size_value(width * scale, height * scale));
  }
  if (command == "outer_size" || command == "outer_position" || command == "inner_position") {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr) return CommandResult::failure(std::string(command) + ": the window is not realized");
    if (command == "inner_position") {
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      return CommandResult::success(position_value(x * scale, y * scale));
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    if (command == "outer_size") return CommandResult::success(size_value(frame.width * scale, frame.height * scale));
    return CommandResult::success(position_value(frame.x * scale, frame.y * scale));
  }
  if (command == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return CommandResult::success(dark ? "dark" : "light");
  }
  if (command == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return CommandResult::failure("cursor_position: no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return CommandResult::success(position_value(x * scale, y * scale));
  }
  if (command == "current_monitor") {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    return CommandResult::success(monitor_value(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr));
  }
  if (command == "primary_monitor") {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return CommandResult::success(monitor_value(monitor));
  }
  if (command == "available_monitors") {
    ordered_json list = ordered_json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitor_value(gdk_display_get_monitor(display, i)));
    }
    return CommandResult::success(std::move(list));
  }
  if (command == "monitor_from_point") {
    const auto x = args.is_object() ? args.find("x") : args.end();
    const auto y = args.is_object() ? args.find("y") : args.end();
    if (!args.is_object() || x == args.end() || y == args.end() || !x->is_number() || !y->is_number()) {
      return CommandResult::failure("monitor_from_point needs numbers `x` and `y`");
    }
    const int px = static_cast<int>(std::floor(x->get<double>() / scale));
    const int py = static_cast<int>(std::floor(y->get<double>() / scale));
    return CommandResult::success(monitor_value(gdk_display_get_monitor_at_point(display, px, py)));
  }
  if (command == "get_all_windows") {
    ordered_json list = ordered_json::array();
    for (const auto& label : caller.labels) list.push_back(label);
    return CommandResult::success(std::move(list));
  }
  return CommandResult::failure(not_available_text("plugin:window|" + std::string(command)));
}

}  // namespace pelmoran::host

// Window operations and queries on the calling window. Sizes and positions are physical pixels
// (logical times the scale factor), as the page's window interface expects.
#include <gtk/gtk.h>

#include <cmath>

#include "host/plugin_commands.h"

namespace pelmoran::host {
namespace {

using nlohmann::ordered_json;
using shell::CommandResult;

// Rounds each value to the nearest integer, halves away from zero, so a logical width of 800.5 at
// scale 1 reports 801; callers pass values already multiplied by the scale.
ordered_json size_value(double width, double height) {
  return {{"width", std::lround(width)}, {"height", std::lround(height)}};
}
ordered_json position_value(double x, double y) { return {{"x", std::lround(x)}, {"y", std::lround(y)}}; }

// Before the window is realized it has no GdkWindow, so the state is empty and every state_query
// below answers false rather than failing.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// A null monitor becomes JSON null, which lets current_monitor answer null for an unrealized
// window. GDK gives geometry and work area in logical pixels; each is multiplied by the monitor's
// own integer scale, so a 1920x1080 monitor at scale 2 reports 3840x2160. The model may be absent,
// and then the name is null.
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

// Hands a window-manager move to GDK using the device, button, root coordinates and timestamp of
// the last recorded press. It fails with the same message whether no press was recorded, the
// window is not realized, or the press carries no device.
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

CommandResult done() { return CommandResult::success(nullptr); }

GtkWidget* widget_of(const PluginCall& call) { return GTK_WIDGET(call.caller.window); }
// The window's integer scale as a double; every query multiplies logical GTK values by it to
// report physical pixels.
double scale_of(const PluginCall& call) { return gtk_widget_get_scale_factor(widget_of(call)); }
GdkDisplay* display_of(const PluginCall& call) { return gtk_widget_get_display(widget_of(call)); }

// The window's state has `flag`.
PluginBody state_query(GdkWindowState flag) {
  // Tests one bit of the window state, so a maximized window that is also above others still
  // answers true for is_always_on_top.
  return [flag](PluginCall& call) { return CommandResult::success((window_state(call.caller.window) & flag) != 0); };
}

// A yes-or-no property of the window.
PluginBody window_query(gboolean (*read)(GtkWindow*)) {
  // Converts the gboolean to bool so the answer is a JSON true or false, not a number.
  return [read](PluginCall& call) { return CommandResult::success(static_cast<bool>(read(call.caller.window))); };
}

CommandResult title(PluginCall& call) {
  const char* text = gtk_window_get_title(call.caller.window);
  // An untitled window answers an empty string, never null.
  return CommandResult::success(text ? text : "");
}

CommandResult inner_size(PluginCall& call) {
  const double scale = scale_of(call);
  int width = 0, height = 0;
  // GTK reports the client area in logical pixels, without the frame; at scale 2 a 640x480 window
  // answers 1280x960.
  gtk_window_get_size(call.caller.window, &width, &height);
  return CommandResult::success(size_value(width * scale, height * scale));
}

// Position and size need the realized window; the outer ones include the frame.
CommandResult frame_query(PluginCall& call) {
  // One body serves three commands, told apart by the command part of the key; anything that is
  // neither inner_position nor outer_size takes the outer_position branch at the end.
  const std::string_view command = split_plugin_key(call.key).second;
  GdkWindow* gdk = gtk_widget_get_window(widget_of(call));
  if (gdk == nullptr) return CommandResult::failure(std::string(command) + ": the window is not realized");
  const double scale = scale_of(call);
  if (command == "inner_position") {
    int x = 0, y = 0;
    // Root-relative origin of the client area, so it differs from outer_position by the frame's
    // left and top extents.
    gdk_window_get_origin(gdk, &x, &y);
    return CommandResult::success(position_value(x * scale, y * scale));
  }
  GdkRectangle frame{};
  // The extents include the window manager's decorations, which is what makes the outer answers
  // larger than the inner ones.
  gdk_window_get_frame_extents(gdk, &frame);
  if (command == "outer_size") return CommandResult::success(size_value(frame.width * scale, frame.height * scale));
  return CommandResult::success(position_value(frame.x * scale, frame.y * scale));
}

CommandResult theme(PluginCall&) {
  gboolean dark = FALSE;
  // Reads the default GTK settings, not the window, so every window gets the same answer.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return CommandResult::success(dark ? "dark" : "light");
}

CommandResult cursor_position(PluginCall& call) {
  GdkSeat* seat = gdk_display_get_default_seat(display_of(call));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return CommandResult::failure("cursor_position: no pointer");
  const double scale = scale_of(call);
  int x = 0, y = 0;
  // The pointer position in logical screen coordinates; the screen out-parameter is not needed and
  // is passed as null.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return CommandResult::success(position_value(x * scale, y * scale));
}

CommandResult current_monitor(PluginCall& call) {
  GdkWindow* gdk = gtk_widget_get_window(widget_of(call));
  return CommandResult::success(
      monitor_value(gdk ? gdk_display_get_monitor_at_window(display_of(call), gdk) : nullptr));
}

CommandResult primary_monitor(PluginCall& call) {
  GdkDisplay* display = display_of(call);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Falls back to the first monitor when the display names no primary; with no monitors at all the
  // answer is null.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return CommandResult::success(monitor_value(monitor));
}

CommandResult available_monitors(PluginCall& call) {
  GdkDisplay* display = display_of(call);
  ordered_json list = ordered_json::array();
  // Monitors are listed in the display's index order, each converted with its own scale.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    list.push_back(monitor_value(gdk_display_get_monitor(display, i)));
  }
  return CommandResult::success(std::move(list));
}

CommandResult monitor_from_point(PluginCall& call) {
  const auto x = call.args.number("x");
  const auto y = call.args.number("y");
  if (!x || !y) return CommandResult::failure("monitor_from_point needs numbers `x` and `y`");
  const double scale = scale_of(call);
  // Turns the physical point back into logical coordinates with the calling window's scale,
  // flooring: x 3001 at scale 2 looks up 1500. A monitor with another scale is still matched by
  // this window's scale.
  const int px = static_cast<int>(std::floor(*x / scale));
  const int py = static_cast<int>(std::floor(*y / scale));
  return CommandResult::success(monitor_value(gdk_display_get_monitor_at_point(display_of(call), px, py)));
}

CommandResult all_windows(PluginCall& call) {
  ordered_json list = ordered_json::array();
  // The labels go out in the order the caller holds them.
  for (const auto& label : call.caller.labels) list.push_back(label);
  return CommandResult::success(std::move(list));
}

}  // namespace

std::vector<PluginCommandSpec> window_plugin_commands() {
  // Every entry calls GTK or GDK, so all of them run on the main thread.
  constexpr auto kMain = PluginRuns::kMainThread;
  return {
      // Operations.
      {"plugin:window|minimize", kMain,
       [](PluginCall& c) {
         gtk_window_iconify(c.caller.window);
         return done();
       }},
      {"plugin:window|toggle_maximize", kMain,
       [](PluginCall& c) {
         toggle_maximize(c.caller.window);
         return done();
       }},
      {"plugin:window|internal_toggle_maximize", kMain,
       [](PluginCall& c) {
         // Unlike toggle_maximize, this variant does nothing to a window that cannot be resized,
         // and still answers success.
         if (gtk_window_get_resizable(c.caller.window)) toggle_maximize(c.caller.window);
         return done();
       }},
      // A close request: the window's own close rule decides.
      {"plugin:window|close", kMain,
       [](PluginCall& c) {
         gtk_window_close(c.caller.window);
         return done();
       }},
      {"plugin:window|hide", kMain,
       [](PluginCall& c) {
         // Hiding unmaps the window without destroying it, so show can bring it back.
         gtk_widget_hide(widget_of(c));
         return done();
       }},
      {"plugin:window|show", kMain,
       [](PluginCall& c) {
         gtk_widget_show(widget_of(c));
         return done();
       }},
      {"plugin:window|set_focus", kMain,
       [](PluginCall& c) {
         // Presenting asks the window manager to raise and focus the window, showing it first if
         // it is hidden.
         gtk_window_present(c.caller.window);
         return done();
       }},
      {"plugin:window|start_dragging", kMain, [](PluginCall& c) { return start_dragging(c.caller); }},
      // Queries.
      {"plugin:window|is_maximized", kMain, window_query(gtk_window_is_maximized)},
      {"plugin:window|is_minimized", kMain, state_query(GDK_WINDOW_STATE_ICONIFIED)},
      {"plugin:window|is_fullscreen", kMain, state_query(GDK_WINDOW_STATE_FULLSCREEN)},
      {"plugin:window|is_always_on_top", kMain, state_query(GDK_WINDOW_STATE_ABOVE)},
      {"plugin:window|is_visible", kMain,
       [](PluginCall& c) { return CommandResult::success(static_cast<bool>(gtk_widget_get_visible(widget_of(c)))); }},
      {"plugin:window|is_focused", kMain, window_query(gtk_window_is_active)},
      {"plugin:window|is_decorated", kMain, window_query(gtk_window_get_decorated)},
      {"plugin:window|is_resizable", kMain, window_query(gtk_window_get_resizable)},
      {"plugin:window|is_maximizable", kMain, window_query(gtk_window_get_resizable)},
      {"plugin:window|is_minimizable", kMain, [](PluginCall&) { return CommandResult::success(true); }},
      {"plugin:window|is_closable", kMain, window_query(gtk_window_get_deletable)},
      {"plugin:window|is_enabled", kMain,
       [](PluginCall& c) { return CommandResult::success(static_cast<bool>(gtk_widget_is_sensitive(widget_of(c)))); }},
      {"plugin:window|title", kMain, title},
      {"plugin:window|scale_factor", kMain, [](PluginCall& c) { return CommandResult::success(scale_of(c)); }},
      {"plugin:window|inner_size", kMain, inner_size},
      {"plugin:window|outer_size", kMain, frame_query},
      {"plugin:window|outer_position", kMain, frame_query},
      {"plugin:window|inner_position", kMain, frame_query},
      {"plugin:window|theme", kMain, theme},
      {"plugin:window|cursor_position", kMain, cursor_position},
      {"plugin:window|current_monitor", kMain, current_monitor},
      {"plugin:window|primary_monitor", kMain, primary_monitor},
      {"plugin:window|available_monitors", kMain, available_monitors},
      {"plugin:window|monitor_from_point", kMain, monitor_from_point},
      {"plugin:window|get_all_windows", kMain, all_windows},
  };
}

}  // namespace pelmoran::host

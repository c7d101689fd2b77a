#include "host/display_backend.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace pelmoran::host {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

// Connects on a thread of its own: a silent server keeps that thread, never the caller.
XAnswer ask_x_server(const std::string& display, std::chrono::milliseconds bound) {
  struct Shared {
    std::mutex lock;
    std::condition_variable done;
    std::optional<XAnswer> answer;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, display] {
      xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
      const bool answered = connection && !xcb_connection_has_error(connection);
      if (connection) xcb_disconnect(connection);
      std::lock_guard hold(shared->lock);
      shared->answer = answered ? XAnswer::kAnswered : XAnswer::kRefused;
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return XAnswer::kAnswered;  // no thread to ask on: the toolkit asks, as it always did
  }
  std::unique_lock hold(shared->lock);
  if (!shared->done.wait_for(hold, bound, [&] { return shared->answer.has_value(); })) return XAnswer::kSilent;
  return *shared->answer;
}

std::string allowed_backends(std::optional<XAnswer> x) {
  // GDK_BACKEND, where set, still picks among these; where no X server answers, the toolkit
  // goes on to Wayland at once.
  if (x == XAnswer::kSilent) return "wayland";
  return "x11,*";
}

std::chrono::milliseconds x_answer_bound(bool wayland_session) {
  // A running local server answers in milliseconds; Xwayland started on demand by the
  // compositor, or a remote server, in a second or two, and several on a busy machine. Without a
  // Wayland display to take over, the wait is only against a hang.
  return wayland_session ? std::chrono::milliseconds(15000) : std::chrono::milliseconds(30000);
}

void prefer_x11_display() {
  std::optional<XAnswer> x;
  if (!set("GDK_BACKEND") && set("DISPLAY"))
    x = ask_x_server(std::getenv("DISPLAY"), x_answer_bound(set("WAYLAND_DISPLAY")));
  if (x == XAnswer::kSilent)
    g_printerr("the X server %s did not answer in time: not using it\n", std::getenv("DISPLAY"));
  gdk_set_allowed_backends(allowed_backends(x).c_str());
}

bool on_x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

}  // namespace pelmoran::host

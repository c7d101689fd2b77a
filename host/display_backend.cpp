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

bool x_server_answers(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool answered = connection && !xcb_connection_has_error(connection);
  if (connection) xcb_disconnect(connection);
  return answered;
}

XAnswer ask_display_x_server(bool wayland_session) {
  const char* display = std::getenv("DISPLAY");
  const XAnswer x = ask_x_server(display, x_answer_bound(wayland_session));
  if (x == XAnswer::kSilent) g_printerr("the X server %s did not answer in time: not using it\n", display);
  return x;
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
      const bool answered = x_server_answers(display);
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

void ask_x_server_later(const std::string& display, std::chrono::milliseconds bound,
                        std::function<void(XAnswer)> answered) {
  // Whichever comes first on the main loop, the thread's answer or the bound, is told; the other
  // finds it told and drops. The thread of a silent server may outlive it all: it holds only this.
  struct Pending {
    std::function<void(XAnswer)> answered;
    bool told = false;
    void tell(XAnswer x) {
      if (told) return;
      told = true;
      answered(x);
    }
  };
  auto pending = std::make_shared<Pending>(Pending{std::move(answered)});
  using Shared = std::shared_ptr<Pending>;
  struct Answer {
    Shared pending;
    XAnswer x;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(bound.count()),
      [](gpointer p) -> gboolean {
        (*static_cast<Shared*>(p))->tell(XAnswer::kSilent);
        return G_SOURCE_REMOVE;
      },
      new Shared(pending), [](gpointer p) { delete static_cast<Shared*>(p); });
  try {
    std::thread([pending, display] {
      auto* answer = new Answer{pending, x_server_answers(display) ? XAnswer::kAnswered : XAnswer::kRefused};
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer p) -> gboolean {
            auto* a = static_cast<Answer*>(p);
            a->pending->tell(a->x);
            return G_SOURCE_REMOVE;
          },
          answer, [](gpointer p) { delete static_cast<Answer*>(p); });
    }).detach();
  } catch (const std::system_error&) {
    pending->tell(XAnswer::kRefused);  // no thread to ask on: no second display either
  }
}

std::string allowed_backends(bool wayland_session, std::optional<XAnswer> x) {
  // Only an X server that answered is opened by the toolkit.
  if (x == XAnswer::kSilent) return "wayland";
  if (wayland_session && !x) return "wayland";
  return "x11,*";
}

std::chrono::milliseconds x_answer_bound(bool wayland_session) {
  // A running local server answers in milliseconds; Xwayland started on demand by the
  // compositor, or a remote server, in a second or two, and several on a busy machine. Without a
  // Wayland display to take over, the wait is only against a hang.
  return wayland_session ? std::chrono::milliseconds(15000) : std::chrono::milliseconds(30000);
}

bool open_toolkit_display() {
  const bool wayland_session = !set("GDK_BACKEND") && set("WAYLAND_DISPLAY");
  if (wayland_session) {
    gdk_set_allowed_backends(allowed_backends(true, std::nullopt).c_str());
    if (gtk_init_check(nullptr, nullptr)) return true;
    // A Wayland display named but not there (a session's leftover): X11, as elsewhere.
  }
  std::optional<XAnswer> x;
  if (!set("GDK_BACKEND") && set("DISPLAY")) x = ask_display_x_server(wayland_session);
  gdk_set_allowed_backends(allowed_backends(false, x).c_str());
  return gtk_init_check(nullptr, nullptr);
}

bool on_x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

}  // namespace pelmoran::host

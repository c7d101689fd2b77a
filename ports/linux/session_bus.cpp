#include "ports/session_bus.h"

#include "ports/linux/session_bus.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ports/linux/user_scope.h"

namespace pelmoran::ports {
namespace {

// An address no D-Bus library can connect to, refused at once without touching the system.
constexpr const char* kNoBus = "disabled:";

GivenSessionBus g_given;

struct Probe {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

// What start-up's users of the bus ask it first, one after another as they come: the tray whether
// a tray host's watcher is there, the keyring whether a Secret Service is, the game scopes whether
// the user's service manager is.
constexpr const char* kStartupQuestions[] = {"org.kde.StatusNotifierWatcher", "org.freedesktop.secrets",
                                             "org.freedesktop.systemd1"};

// A connection of its own (never the shared one, which would stay stuck for everyone): the
// authentication, the bus's greeting and the answers to start-up's questions must all come back.
void ask_bus(std::string address, std::shared_ptr<Probe> probe) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  if (connection) {
    for (const char* name : kStartupQuestions) {
      GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (!reply) break;  // a bus that refuses, refuses its other users at once too
      g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  {
    std::lock_guard lock(probe->mutex);
    probe->done = true;
  }
  probe->done_cv.notify_all();
}

}  // namespace

bool settle_session_bus(std::chrono::milliseconds bound) {
  const std::string address = session_bus_address();
  if (address.empty()) return true;
  auto probe = std::make_shared<Probe>();
  try {
    // A silent bus holds this thread for good; it holds nothing else.
    std::thread(ask_bus, address, probe).detach();
  } catch (const std::system_error&) {
    return true;
  }
  {
    std::unique_lock lock(probe->mutex);
    // A bus that refuses or fails at once is no hang: its clients fail at once too.
    if (probe->done_cv.wait_for(lock, bound, [&] { return probe->done; })) return true;
  }
  g_given.silenced = true;
  if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS")) g_given.address = given;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
  return false;
}

GivenSessionBus given_session_bus() { return g_given; }

}  // namespace pelmoran::ports

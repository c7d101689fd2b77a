#include "ports/session_bus.h"

#include "ports/linux/session_bus.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ports/linux/user_scope.h"

namespace pelmoran::ports {
namespace {

// An address no D-Bus library can connect to, refused at once without touching the system.
constexpr const char* kNoBus = "disabled:";

struct BusState {
  std::mutex mutex;
  unsigned generation = 0;  // one per settle_session_bus
  GivenSessionBus given;
  bool set_aside = false;
  std::string answering_address;  // what the program's address becomes once the bus answers
  std::vector<std::function<void()>> waiting;
};

BusState& state() {
  static BusState* value = new BusState();  // probe threads may outlive main's static destructors
  return *value;
}

struct Probe {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool late = false;  // start-up went on without the answer
  unsigned generation = 0;
};

// What start-up's users of the bus ask it first, one after another as they come: the tray whether
// a tray host's watcher is there, the keyring whether a Secret Service is, the game scopes whether
// the user's service manager is.
constexpr const char* kStartupQuestions[] = {"org.kde.StatusNotifierWatcher", "org.freedesktop.secrets",
                                             "org.freedesktop.systemd1"};

// A connection of its own (never the shared one, which would stay stuck for everyone): the
// authentication, the bus's greeting and the answers to start-up's questions must all come back.
bool bus_answers(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  if (!connection) return false;
  bool answered = true;
  for (const char* name : kStartupQuestions) {
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) {
      answered = false;  // a bus that refuses, refuses its other users at once too
      break;
    }
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return answered;
}

// The set-aside bus has answered after all: the program's address names it again.
void bus_came_back(unsigned generation) {
  std::vector<std::function<void()>> waiting;
  {
    BusState& s = state();
    std::lock_guard lock(s.mutex);
    if (generation != s.generation || !s.set_aside) return;
    // The variable exists already: glibc swaps its value in place and never frees the old text,
    // so a thread reading the environment meanwhile sees one address or the other, whole.
    if (const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS"); now && std::strcmp(now, kNoBus) == 0) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", s.answering_address.c_str(), 1);
    }
    s.set_aside = false;
    waiting.swap(s.waiting);
  }
  for (auto& then : waiting) then();
}

void ask_bus(std::string address, std::shared_ptr<Probe> probe) {
  const bool answered = bus_answers(address);
  bool late = false;
  {
    std::lock_guard lock(probe->mutex);
    probe->done = true;
    late = probe->late;
  }
  probe->done_cv.notify_all();
  if (late && answered) bus_came_back(probe->generation);
}

}  // namespace

bool settle_session_bus(std::chrono::milliseconds bound) {
  auto probe = std::make_shared<Probe>();
  {
    BusState& s = state();
    std::lock_guard lock(s.mutex);
    probe->generation = ++s.generation;
    s.set_aside = false;
    s.waiting.clear();
  }
  const std::string address = session_bus_address();
  if (address.empty()) return true;
  try {
    // A silent bus holds this thread for good; it holds nothing else.
    std::thread(ask_bus, address, probe).detach();
  } catch (const std::system_error&) {
    return true;
  }
  std::unique_lock lock(probe->mutex);
  // A bus that refuses or fails at once is no hang: its clients fail at once too.
  if (probe->done_cv.wait_for(lock, bound, [&] { return probe->done; })) return true;
  probe->late = true;
  BusState& s = state();
  std::lock_guard state_lock(s.mutex);
  s.given.silenced = true;
  s.given.address.reset();
  if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS")) s.given.address = given;
  s.answering_address = address;
  s.set_aside = true;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
  return false;
}

bool session_bus_set_aside() {
  BusState& s = state();
  std::lock_guard lock(s.mutex);
  return s.set_aside;
}

void when_session_bus_answers(std::function<void()> then) {
  {
    BusState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.set_aside) {
      s.waiting.push_back(std::move(then));
      return;
    }
  }
  then();
}

GivenSessionBus given_session_bus() {
  BusState& s = state();
  std::lock_guard lock(s.mutex);
  return s.given;
}

}  // namespace pelmoran::ports

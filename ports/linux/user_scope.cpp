#include "ports/linux/user_scope.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ports/session_bus.h"

namespace pelmoran::ports {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 60'000));
}

// What the waiting launch and the thread that talks to the manager share; the thread may outlive
// the wait.
struct Outcome {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool placed = false;
  bool abandoned = false;  // the launch went on without the scope: ask for nothing more
};

// The results of the manager's finished jobs, as JobRemoved reports them: job path, result.
using FinishedJobs = std::vector<std::pair<std::string, std::string>>;

void on_job_removed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                    gpointer user_data) {
  guint32 id = 0;
  const char* job = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uoss)"))) return;
  g_variant_get(parameters, "(u&o&s&s)", &id, &job, &unit, &result);
  static_cast<FinishedJobs*>(user_data)->emplace_back(job, result);
}

GVariant* start_transient_unit_arguments(const ScopeRequest& request) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
  // A D-Bus string must be UTF-8; a file name need not be.
  gchar* description = g_utf8_make_valid(request.description.c_str(), static_cast<gssize>(request.description.size()));
  g_variant_builder_add(&properties, "(sv)", "Description", g_variant_new_take_string(description));
  const guint32 pid = static_cast<guint32>(request.pid);
  g_variant_builder_add(&properties, "(sv)", "PIDs",
                        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, &pid, 1, sizeof pid));
  // The scope's cgroup is ours to divide: the keeper puts the game in a folder of its own there.
  g_variant_builder_add(&properties, "(sv)", "Delegate", g_variant_new_boolean(TRUE));
  GVariantBuilder auxiliary;
  g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
  // "fail": a unit of that name that is already there refuses the request instead of being replaced.
  return g_variant_new("(ssa(sv)a(sa(sv)))", request.unit.c_str(), "fail", &properties, &auxiliary);
}

// Runs on a thread of its own with a main context of its own, where the manager's signals arrive.
bool ask_manager(const ScopeRequest& request, Clock::time_point deadline, Outcome& outcome) {
  ErrorHolder error;
  ConnectionPtr connection(g_dbus_connection_new_for_address_sync(
      request.bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error.error));
  if (!connection) return false;

  FinishedJobs finished;
  const guint subscription =
      g_dbus_connection_signal_subscribe(connection.get(), kManagerName, kManagerInterface, "JobRemoved", kManagerPath,
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_job_removed, &finished, nullptr);
  const auto call = [&](const char* method, GVariant* arguments, const GVariantType* reply) {
    ErrorHolder failure;
    return VariantPtr(g_dbus_connection_call_sync(connection.get(), kManagerName, kManagerPath, kManagerInterface,
                                                  method, arguments, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  remaining_ms(deadline), nullptr, &failure.error));
  };

  // The manager sends its job signals only to subscribed clients; a failure here shows below.
  call("Subscribe", nullptr, nullptr);
  const bool too_late = [&] {
    std::lock_guard lock(outcome.mutex);
    return outcome.abandoned || Clock::now() >= deadline;
  }();
  bool placed = false;
  const VariantPtr reply =
      too_late ? nullptr : call("StartTransientUnit", start_transient_unit_arguments(request), G_VARIANT_TYPE("(o)"));
  if (reply) {
    const char* job = nullptr;
    g_variant_get(reply.get(), "(&o)", &job);
    const std::string job_path = job;
    bool timed_out = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(remaining_ms(deadline)));
    g_source_set_callback(
        timer,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timer, g_main_context_get_thread_default());
    const auto finished_result = [&]() -> const std::string* {
      for (const auto& [path, result] : finished) {
        if (path == job_path) return &result;
      }
      return nullptr;
    };
    while (!finished_result() && !timed_out) g_main_context_iteration(g_main_context_get_thread_default(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    const std::string* result = finished_result();
    placed = result && *result == "done";
  }
  g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  return placed;
}

void talk_to_manager(ScopeRequest request, Clock::time_point deadline, std::shared_ptr<Outcome> outcome) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  const bool placed = ask_manager(request, deadline, *outcome);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  {
    std::lock_guard lock(outcome->mutex);
    outcome->done = true;
    outcome->placed = placed;
  }
  outcome->done_cv.notify_all();
}

}  // namespace

std::string session_bus_address() {
  // Set aside at start-up and silent since: the address names no bus until it answers.
  if (session_bus_set_aside()) return {};
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  // The path goes into an address: characters D-Bus would read as syntax are escaped.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string out = std::string("unix:path=") + escaped;
  g_free(escaped);
  return out;
}

bool place_in_user_scope(const ScopeRequest& request) {
  if (request.bus_address.empty() || request.pid <= 0) return false;
  const auto deadline = Clock::now() + request.timeout;
  auto outcome = std::make_shared<Outcome>();
  try {
    // A bus that does not answer holds up that thread, never the launch.
    std::thread(talk_to_manager, request, deadline, outcome).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock lock(outcome->mutex);
  if (outcome->done_cv.wait_until(lock, deadline, [&] { return outcome->done; })) return outcome->placed;
  outcome->abandoned = true;
  return false;
}

}  // namespace pelmoran::ports

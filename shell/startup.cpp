/*
 * Keeps the process-wide AppState registry behind a mutex and builds the application context on a
 * thread with an 8 MiB stack. run builds the context, wires the second-start and main-window
 * handlers, builds the application, then runs the event loop with setup_app as its first task. A
 * failed build or setup goes through stop_start, which writes the message to standard error, shows
 * the failure window and ends the process with 101.
 */
#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "base/fatal.h"
#include "ports/threads.h"

namespace pelmoran::shell {
namespace {

std::mutex g_state_mutex;
std::shared_ptr<AppState> g_state;

}  // namespace

void manage_app_state(std::shared_ptr<AppState> state) {
  std::lock_guard lock(g_state_mutex);
  // A later registration is ignored and its pointer dropped.
  if (!g_state) g_state = std::move(state);  // the first value registered stays
}

std::shared_ptr<AppState> managed_app_state_if_any() {
  std::lock_guard lock(g_state_mutex);
  // Returns a copy of the pointer made under the lock, so the caller holds its own reference.
  return g_state;
}

AppState& managed_app_state() {
  auto state = managed_app_state_if_any();
  if (!state) fatal_stop("state not managed for field `AppState`");
  return *state;  // never released: registered for the life of the process
}

config::AppContext build_context_on_own_thread(std::function<config::AppContext()> build) {
  std::optional<config::AppContext> result;
  std::string failure;
  // Exceptions are caught on the worker thread and handed back as text. An unknown throw becomes
  // "unknown error".
  auto ran = ports::run_on_thread(kContextStackSize, "gen-context", [&] {
    try {
      result = build();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!ran) fatal_stop("unable to create thread with 8MiB stack: " + ran.error().text());
  if (!result) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", failure.c_str());
    std::fflush(stderr);
    // _Exit ends the process at once, skipping destructors and atexit handlers.
    std::_Exit(101);
  }
  return std::move(*result);
}

void stop_start(StartupPlatform& app, std::string_view message) {
  // Standard error first: a window that is never closed still leaves the reason in the log.
  std::string line(message);
  line += '\n';
  (void)!std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  app.show_start_failure(message);
  std::_Exit(101);
}

int run(StartupPlatform& app, std::function<config::AppContext()> build_context) {
  config::AppContext context = build_context_on_own_thread(std::move(build_context));

  StartupPlatform::Handlers handlers;
  handlers.on_second_start = [&app](std::vector<std::string> args, std::string, bool link_taken) {
    on_second_start(app, std::move(args), link_taken);
  };
  // Looks up the state when a close is requested; by then setup must have registered it, or
  // managed_app_state stops fatally.
  handlers.on_main_close_requested = [&app] { return on_main_close_requested(app, managed_app_state()); };
  handlers.on_main_destroyed = [&app] { on_main_destroyed(app); };
  if (auto built = app.build(std::move(context), std::move(handlers)); !built) {
    stop_start(app, "error while running Pelmoran: " + built.error().text());
  }
  return app.run_event_loop([&app] {
    auto set_up = setup_app(app, default_setup_services());
    // stop_start never returns, so only a successful setup is returned to the loop.
    if (!set_up) stop_start(app, "Failed to setup app: " + set_up.error().text());
    return set_up;
  });
}

}  // namespace pelmoran::shell

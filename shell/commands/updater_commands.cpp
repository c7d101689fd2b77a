/*
 * Holds the process's one updater and its event sink in a mutex-guarded slot and serves the page's
 * update commands from it. set_updater fills or clears the slot. Each command takes its own
 * shared_ptr copy, so an updater stays alive for a running command even if the slot is cleared
 * meanwhile. Check yields {rid, version} or null. Download and install then name that rid, and
 * download progress goes to the sink, looked up again for every event. Every updater failure goes
 * through failed(), which logs it and rejects with {message, detail}.
 */
#include "shell/commands/updater_commands.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "pelmoran/build_config.h"
#include "ports/app_dirs.h"
#include "shell/app_state.h"
#include "shell/command_call.h"
#include "shell/startup.h"
#include "updater/updater.h"

namespace pelmoran::shell {

using nlohmann::json;

namespace {

// The mutex guards both updater and events; readers copy or use them only while holding it.
struct UpdaterSlot {
  std::mutex mutex;
  std::shared_ptr<updater::Updater> updater;
  EventSink* events = nullptr;
};

UpdaterSlot& updater_slot() {
  // A function-local static, built on first use and safely shared by all threads.
  static UpdaterSlot slot;
  return slot;
}

std::shared_ptr<updater::Updater> current_updater() {
  auto& slot = updater_slot();
  std::lock_guard lock(slot.mutex);
  // Returns a copy of the pointer, so the caller keeps the updater after the lock is released.
  return slot.updater;
}

Result<std::uint64_t> read_rid(const json& value) {
  // Accepts unsigned integers and non-negative signed ones: 5 passes, -1 fails, and 5.0 fails
  // because it is not an integer.
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)) {
    return err(Error::other("expected the update's id, a whole number from check"));
  }
  return value.get<std::uint64_t>();
}

// The page's time limit for a check; absent or null: the updater's own.
Result<std::optional<std::chrono::milliseconds>> read_timeout(const json& value) {
  if (value.is_null()) return std::optional<std::chrono::milliseconds>();
  // Accepts more than 0 and at most 86,400,000 ms (one day). Strings and booleans fail the
  // is_number test.
  if (!value.is_number() || value.get<double>() <= 0 || value.get<double>() > 86'400'000.0) {
    return err(Error::other("expected a positive number of milliseconds"));
  }
  // Fractions are cut off by the cast: 1500.9 becomes 1500 ms.
  return std::optional(std::chrono::milliseconds(static_cast<std::int64_t>(value.get<double>())));
}

// The local platform's update endpoint at the api_url setting, read when a check starts.
std::vector<std::string> local_platform_endpoints() {
  // Before setup registers the state, the build's default API address is used.
  auto state = managed_app_state_if_any();
  std::string api_url =
      state ? state->settings.with([](const Settings& s) { return s.api_url; }) : std::string(build::kDefaultApiUrl);
  while (api_url.ends_with('/')) api_url.pop_back();
  return {api_url + std::string(config::kUpdateEndpointPath)};
}

CommandResult failed(std::string_view key, const updater::UpdateFailure& failure) {
  // The detail names no secret: never an address's query, never the signature. That the system
  // brings the updates is said once a run, not at every check.
  static std::atomic<bool> said_system_managed{false};
  // exchange returns the earlier value, so SystemManaged is printed only the first time. Every
  // other kind is printed each time.
  if (failure.kind != updater::UpdateFailure::Kind::SystemManaged || !said_system_managed.exchange(true)) {
    std::fprintf(stderr, "updater: %.*s: %s\n", static_cast<int>(key.size()), key.data(), failure.detail.c_str());
  }
  nlohmann::ordered_json value;
  value["message"] = std::string(updater::failure_text(failure.kind));
  value["detail"] = failure.detail;
  // false marks a rejection; its value is the {message, detail} object.
  return {false, std::move(value)};
}

}  // namespace

void set_updater(std::shared_ptr<updater::Updater> updater, EventSink* events) {
  auto& slot = updater_slot();
  std::lock_guard lock(slot.mutex);
  slot.updater = std::move(updater);
  slot.events = events;
}

std::shared_ptr<updater::Updater> build_updater(const config::UpdaterConfig& config, const config::SemVer& version,
                                                const std::filesystem::path& program) {
  updater::UpdaterOptions options;
  if constexpr (build::kReleaseBuild) {
    // A release copies the configured endpoints once and returns the same list at every check.
    options.endpoints = [endpoints = config.endpoints] { return endpoints; };
  } else {
    // A function pointer called at each check, so a changed api_url setting takes effect without
    // rebuilding the updater.
    options.endpoints = local_platform_endpoints;
    options.plain_http = updater::PlainHttp::Loopback;
  }
  options.pubkey = std::string(config.pubkey);
  options.target = std::string(config.target);
  options.arch = std::string(config.arch);
  options.current_version = config::format_version(version);
  // package_dir is left at its default when the local data folder cannot be resolved.
  if (auto local = ports::local_app_dir()) options.package_dir = *local / "updates";
  options.program = program;
  // Builds without self-update treat updates as coming from the system.
  options.system_managed = !build::kSelfUpdate;
  options.http.user_agent = "PelmoranLauncher/" + options.current_version;
  return std::make_shared<updater::Updater>(std::move(options));
}

namespace {

CommandResult not_set_up(const CommandCall& call) {
  return failed(call.command(), {updater::UpdateFailure::Kind::Setup, "the launcher updater is not set up"});
}

// Download, install or both, of the update `rid` named by the call.
CommandResult download_and_install(CommandCall& call, bool download, bool install) {
  // Capturing by reference is enough because the continuation runs within this call, while call is
  // still alive.
  return inputs(call.args().record("rid", read_rid)).then([&](std::uint64_t rid) {
    auto updater = current_updater();
    if (!updater) return not_set_up(call);
    if (download) {
      // Copied once so every progress event targets the window that started the call.
      const std::string window = call.window();
      auto sink = [&](const updater::DownloadEvent& event) {
        // Looked up per event, under the lock: shutting down clears it before the host goes away.
        auto& slot = updater_slot();
        std::lock_guard lock(slot.mutex);
        // After shutdown clears events, later progress events are dropped silently.
        if (!slot.events) return;
        auto payload = updater::download_event_payload(rid, event);
        // With no calling window known, the event goes to every window.
        if (window.empty()) {
          slot.events->emit("updater-download", payload);
        } else {
          slot.events->emit_to(window, "updater-download", payload);
        }
      };
      // Download runs before install, and a failed download returns before install is tried.
      if (auto done = updater->download(rid, sink); !done) return failed(call.command(), done.error());
    }
    if (install) {
      if (auto done = updater->install(rid); !done) return failed(call.command(), done.error());
    }
    return CommandResult::success(nullptr);
  });
}

}  // namespace

CommandResult updater_check_command(CommandCall& call) {
  // Absent (or unreadable as an object): the updater's own limit.
  auto given = call.args().any("timeout");
  // A missing timeout is read as null, which means the updater's own limit.
  auto timeout = read_timeout(given ? *given : json(nullptr));
  // A bad timeout is rejected as an argument error before the updater is even looked up.
  if (!timeout) return CommandResult::failure(invalid_args_text(call.command(), "timeout", timeout.error().text()));
  auto updater = current_updater();
  if (!updater) return not_set_up(call);
  auto offer = updater->check(*timeout);
  if (!offer) return failed(call.command(), offer.error());
  // A check that finds nothing newer answers null, not an object.
  if (!offer.value()) return CommandResult::success(nullptr);
  nlohmann::ordered_json answer;
  answer["rid"] = offer.value()->rid;
  answer["version"] = offer.value()->version;
  return CommandResult::success(std::move(answer));
}

CommandResult updater_download_command(CommandCall& call) { return download_and_install(call, true, false); }
CommandResult updater_install_command(CommandCall& call) { return download_and_install(call, false, true); }
CommandResult updater_download_and_install_command(CommandCall& call) { return download_and_install(call, true, true); }

}  // namespace pelmoran::shell

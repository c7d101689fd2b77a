#include "shell/commands/updater_commands.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "pelmoran/build_config.h"
#include "ports/app_dirs.h"
#include "shell/app_state.h"
#include "shell/command_call.h"
#include "shell/startup.h"
#include "updater/updater.h"

namespace pelmoran::shell {

using nlohmann::json;

namespace {

struct UpdaterSlot {
  std::mutex mutex;
  std::shared_ptr<updater::Updater> updater;
  EventSink* events = nullptr;
};

UpdaterSlot& updater_slot() {
  static UpdaterSlot slot;
  return slot;
}

std::optional<std::uint64_t> rid_of(const json& args) {
  if (!args.is_object()) return std::nullopt;
  const auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer()) return std::nullopt;
  if (!rid->is_number_unsigned() && rid->get<std::int64_t>() < 0) return std::nullopt;
  return rid->get<std::uint64_t>();
}

// The local platform's update endpoint at the api_url setting, read when a check starts.
std::vector<std::string> local_platform_endpoints() {
  auto state = managed_app_state_if_any();
  std::string api_url = state ? state->settings.with([](const Settings& s) { return s.api_url; })
                              : std::string(build::kDefaultApiUrl);
  while (api_url.ends_with('/')) api_url.pop_back();
  return {api_url + std::string(config::kUpdateEndpointPath)};
}

CommandResult failed(std::string_view key, const updater::UpdateFailure& failure) {
  std::fprintf(stderr, "updater: %.*s: %s\n", static_cast<int>(key.size()), key.data(), failure.detail.c_str());
  nlohmann::ordered_json value;
  value["message"] = std::string(updater::failure_text(failure.kind));
  value["detail"] = failure.detail;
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
    options.endpoints = [endpoints = config.endpoints] { return endpoints; };
  } else {
    options.endpoints = local_platform_endpoints;
    options.plain_http = updater::PlainHttp::Loopback;
  }
  options.pubkey = std::string(config.pubkey);
  options.target = std::string(config.target);
  options.arch = std::string(config.arch);
  options.current_version = config::format_version(version);
  if (auto local = ports::local_app_dir()) options.package_dir = *local / "updates";
  options.program = program;
  options.http.user_agent = "PelmoranLauncher/" + options.current_version;
  return std::make_shared<updater::Updater>(std::move(options));
}

void updater_command(std::string_view command, const json& args, const std::string& window,
                     std::shared_ptr<Responder> responder) {
  const std::string key = "plugin:updater|" + std::string(command);
  std::shared_ptr<updater::Updater> updater;
  {
    auto& slot = updater_slot();
    std::lock_guard lock(slot.mutex);
    updater = slot.updater;
  }
  if (!updater) {
    auto answer = failed(key, {updater::UpdateFailure::Kind::Setup, "the launcher updater is not set up"});
    return responder->reject(json(std::move(answer.value)));
  }

  std::function<CommandResult()> work;
  if (command == "check") {
    std::optional<std::chrono::milliseconds> timeout;
    if (args.is_object()) {
      if (auto t = args.find("timeout"); t != args.end() && !t->is_null()) {
        if (!t->is_number() || t->get<double>() <= 0 || t->get<double>() > 86'400'000.0) {
          return responder->reject(json(key + " needs `timeout` as a positive number of milliseconds"));
        }
        timeout = std::chrono::milliseconds(static_cast<std::int64_t>(t->get<double>()));
      }
    }
    work = [updater, timeout, key] {
      auto offer = updater->check(timeout);
      if (!offer) return failed(key, offer.error());
      if (!offer.value()) return CommandResult::success(nullptr);
      nlohmann::ordered_json answer;
      answer["rid"] = offer.value()->rid;
      answer["version"] = offer.value()->version;
      return CommandResult::success(std::move(answer));
    };
  } else if (command == "download" || command == "install" || command == "download_and_install") {
    const auto rid = rid_of(args);
    if (!rid) return responder->reject(json(key + " needs the update's `rid` number"));
    const std::string label = window;
    const bool download = command != "install";
    const bool install = command != "download";
    work = [updater, label, rid = *rid, download, install, key] {
      if (download) {
        auto sink = [&](const updater::DownloadEvent& event) {
          // Looked up per event, under the lock: shutting down clears it before the host goes away.
          auto& slot = updater_slot();
          std::lock_guard lock(slot.mutex);
          if (!slot.events) return;
          auto payload = updater::download_event_payload(rid, event);
          if (label.empty()) {
            slot.events->emit("updater-download", payload);
          } else {
            slot.events->emit_to(label, "updater-download", payload);
          }
        };
        if (auto done = updater->download(rid, sink); !done) return failed(key, done.error());
      }
      if (install) {
        if (auto done = updater->install(rid); !done) return failed(key, done.error());
      }
      return CommandResult::success(nullptr);
    };
  } else {
    return responder->reject(json(key + " is not available on this platform"));
  }

  // The thread holds its own references to everything it uses: the answer may come after the
  // page is gone.
  auto run = [key, work = std::move(work), responder] {
    CommandResult result;
    try {
      result = work();
    } catch (const std::exception& error) {
      result = failed(key, {updater::UpdateFailure::Kind::Internal, key + " failed: " + error.what()});
    } catch (...) {
      result = failed(key, {updater::UpdateFailure::Kind::Internal, key + " failed"});
    }
    if (result.ok) {
      responder->resolve_ordered(std::move(result.value));
    } else {
      responder->reject(json(std::move(result.value)));
    }
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::exception& error) {
    responder->reject(json(key + " failed: " + error.what()));
  }
}

}  // namespace pelmoran::shell

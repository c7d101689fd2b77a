#include "host/plugin_commands.h"

#include "host/process.h"

#include <unistd.h>
#include <linux/close_range.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "config/app_config.h"
#include "config/permissions.h"
#include "host/autostart.h"
#include "host/desktop_entry.h"
#include "host/system_open.h"
#include "shell/app_dirs.h"
#include "updater/updater.h"

namespace pelmoran::host {

using shell::CommandResult;
using nlohmann::json;

std::pair<std::string_view, std::string_view> split_plugin_key(std::string_view key) {
  if (key.starts_with(config::kPluginPrefix)) key.remove_prefix(config::kPluginPrefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return {{}, {}};
  return {key.substr(0, bar), key.substr(bar + 1)};
}

std::string not_available_text(std::string_view key) {
  return std::string(key) + " is not available on this platform";
}

CommandResult opener_command(std::string_view command, const json& args) {
  if (command != "open_url") return CommandResult::failure(not_available_text("plugin:opener|" + std::string(command)));
  const auto url = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || url == args.end() || !url->is_string()) {
    return CommandResult::failure("open_url needs a `url` text");
  }
  // Only the player's default handler opens addresses; a page does not choose the program.
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    return CommandResult::failure("open_url cannot choose the program that opens an address");
  }
  const auto& text = url->get_ref<const std::string&>();
  if (!config::opener_scope_allows(text)) return CommandResult::failure("Not allowed to open url " + text);
  if (auto error = open_in_system(text)) return CommandResult::failure(std::move(*error));
  return CommandResult::success(nullptr);
}

CommandResult app_command(std::string_view command) {
  if (command == "version" || command == "shell_version") {
    return CommandResult::success(config::format_version(config::kPackageInfo.version));
  }
  if (command == "name") return CommandResult::success(std::string(config::kPackageInfo.name));
  if (command == "identifier") return CommandResult::success(std::string(config::kIdentifier));
  if (command == "supports_multiple_windows") return CommandResult::success(true);
  return CommandResult::failure(not_available_text("plugin:app|" + std::string(command)));
}

CommandResult autostart_command(std::string_view command) {
  if (command == "enable") {
    if (auto error = autostart_enable()) return CommandResult::failure(std::move(*error));
    return CommandResult::success(nullptr);
  }
  if (command == "disable") {
    if (auto error = autostart_disable()) return CommandResult::failure(std::move(*error));
    return CommandResult::success(nullptr);
  }
  if (command == "is_enabled") {
    auto enabled = autostart_is_enabled();
    if (auto* error = std::get_if<std::string>(&enabled)) return CommandResult::failure(std::move(*error));
    return CommandResult::success(std::get<bool>(enabled));
  }
  return CommandResult::failure(not_available_text("plugin:autostart|" + std::string(command)));
}

CommandResult process_command(std::string_view command) {
  if (command != "restart") return CommandResult::failure(not_available_text("plugin:process|" + std::string(command)));
  // Nothing of this process but the standard streams reaches the new one: the single-instance
  // lock and the sockets must be free for it.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  // The path resolved at start-up, so a program file replaced by an update runs as the new one.
  auto error = restart_process();
  return CommandResult::failure("restart: " + error.value_or("exec returned"));
}

namespace {

struct UpdaterSlot {
  std::mutex mutex;
  std::shared_ptr<updater::Updater> updater;
  shell::ShellHost* events = nullptr;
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

}  // namespace

void set_updater(std::shared_ptr<updater::Updater> updater, shell::ShellHost* events) {
  auto& slot = updater_slot();
  std::lock_guard lock(slot.mutex);
  slot.updater = std::move(updater);
  slot.events = events;
}

std::shared_ptr<updater::Updater> build_updater(const config::UpdaterConfig& config) {
  updater::UpdaterOptions options;
  options.endpoints = config.endpoints;
  options.pubkey = std::string(config.pubkey);
  options.target = std::string(config.target);
  options.arch = std::string(config.arch);
  options.current_version = config::format_version(config::kPackageInfo.version);
  if (auto local = shell::local_app_dir()) options.package_dir = *local / "updates";
  options.program = own_program_path();
  options.https.user_agent = "PelmoranLauncher/" + options.current_version;
  return std::make_shared<updater::Updater>(std::move(options));
}

void updater_command(std::string_view command, const json& args, const PluginCaller& caller,
                     std::shared_ptr<shell::Responder> responder) {
  const std::string key = "plugin:updater|" + std::string(command);
  std::shared_ptr<updater::Updater> updater;
  {
    auto& slot = updater_slot();
    std::lock_guard lock(slot.mutex);
    updater = slot.updater;
  }
  if (!updater) return responder->reject(json("the launcher updater is not set up"));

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
    work = [updater, timeout] {
      auto offer = updater->check(timeout);
      if (!offer) return CommandResult::failure(std::move(offer).error());
      if (!offer.value()) return CommandResult::success(nullptr);
      nlohmann::ordered_json answer;
      answer["rid"] = offer.value()->rid;
      answer["version"] = offer.value()->version;
      return CommandResult::success(std::move(answer));
    };
  } else if (command == "download" || command == "install" || command == "download_and_install") {
    const auto rid = rid_of(args);
    if (!rid) return responder->reject(json(key + " needs the update's `rid` number"));
    const std::string label = caller.label;
    const bool download = command != "install";
    const bool install = command != "download";
    work = [updater, label, rid = *rid, download, install] {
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
        if (auto done = updater->download(rid, sink); !done) return CommandResult::failure(std::move(done).error());
      }
      if (install) {
        if (auto done = updater->install(rid); !done) return CommandResult::failure(std::move(done).error());
      }
      return CommandResult::success(nullptr);
    };
  } else {
    return responder->reject(json(not_available_text(key)));
  }

  // The thread holds its own references to everything it uses: the answer may come after the
  // page is gone.
  auto run = [key, work = std::move(work), responder] {
    CommandResult result;
    try {
      result = work();
    } catch (const std::exception& error) {
      result = CommandResult::failure(key + " failed: " + error.what());
    } catch (...) {
      result = CommandResult::failure(key + " failed");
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

void run_plugin_command(std::string_view key, const json& args, const PluginCaller& caller,
                        std::shared_ptr<shell::Responder> responder) {
  const auto [plugin, command] = split_plugin_key(key);
  CommandResult result;
  try {
    if (plugin == "window") {
      result = window_command(command, args, caller);
    } else if (plugin == "dialog" && command == "open") {
      open_file_dialog(args, caller.window, std::move(responder));
      return;
    } else if (plugin == "opener") {
      result = opener_command(command, args);
    } else if (plugin == "app") {
      result = app_command(command);
    } else if (plugin == "autostart") {
      result = autostart_command(command);
    } else if (plugin == "process") {
      result = process_command(command);
    } else if (plugin == "updater") {
      updater_command(command, args, caller, std::move(responder));
      return;
    } else if (plugin == "deep-link" && command == "get_current") {
      result = CommandResult::failure(std::string(key) +
                                      " is not available on this platform: links reach the page as deep-link events");
    } else {
      result = CommandResult::failure(not_available_text(key));
    }
  } catch (const std::exception& error) {
    result = CommandResult::failure(std::string(key) + " failed: " + error.what());
  }
  if (result.ok) {
    responder->resolve_ordered(std::move(result.value));
  } else {
    responder->reject(json(std::move(result.value)));
  }
}

}  // namespace pelmoran::host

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
  if (auto opened = open_in_system(text); !opened) return CommandResult::failure(opened.error());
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
    if (auto enabled = autostart_enable(); !enabled) return CommandResult::failure(enabled.error());
    return CommandResult::success(nullptr);
  }
  if (command == "disable") {
    if (auto disabled = autostart_disable(); !disabled) return CommandResult::failure(disabled.error());
    return CommandResult::success(nullptr);
  }
  if (command == "is_enabled") {
    auto enabled = autostart_is_enabled();
    if (!enabled) return CommandResult::failure(enabled.error());
    return CommandResult::success(enabled.value());
  }
  return CommandResult::failure(not_available_text("plugin:autostart|" + std::string(command)));
}

CommandResult process_command(std::string_view command) {
  if (command != "restart") return CommandResult::failure(not_available_text("plugin:process|" + std::string(command)));
  // Nothing of this process but the standard streams reaches the new one: the single-instance
  // lock and the sockets must be free for it.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  // The path resolved at start-up, so a program file replaced by an update runs as the new one.
  return CommandResult::failure("restart: " + restart_process().text());
}

CommandResult deep_link_command(std::string_view command, const DeepLinks* links) {
  if (command != "get_current") return CommandResult::failure(not_available_text("plugin:deep-link|" + std::string(command)));
  if (!links) return CommandResult::failure("the deep-link plugin is not set up");
  if (const auto& link = links->current()) return CommandResult::success(*link);
  return CommandResult::success(nullptr);
}

void run_plugin_command(std::string_view key, const json& args, const PluginCaller& caller,
                        const PluginState& state, std::shared_ptr<shell::Responder> responder) {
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
    } else if (plugin == "deep-link") {
      result = deep_link_command(command, state.deep_links);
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

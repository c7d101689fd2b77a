#include "host/plugin_commands.h"

#include "host/process.h"

#include <unistd.h>
#include <linux/close_range.h>
#include <sys/syscall.h>

#include <algorithm>

#include "base/fatal.h"
#include "config/app_config.h"
#include "config/permissions.h"
#include "host/autostart.h"
#include "host/system_open.h"

namespace pelmoran::host {
namespace {

using shell::CommandResult;

CommandResult open_url(PluginCall& call) {
  auto url = call.args.text("url");
  if (!url) return CommandResult::failure("open_url needs a `url` text");
  // Only the player's default handler opens addresses; a page does not choose the program.
  if (auto with = call.args.optional_text("with"); !with || *with) {
    return CommandResult::failure("open_url cannot choose the program that opens an address");
  }
  if (!config::opener_scope_allows(*url)) return CommandResult::failure("Not allowed to open url " + *url);
  return CommandResult::from(open_in_system(*url));
}

CommandResult app_version(PluginCall&) {
  return CommandResult::success(config::format_version(config::kPackageInfo.version));
}

CommandResult restart(PluginCall&) {
  // Nothing of this process but the standard streams reaches the new one: the single-instance
  // lock and the sockets must be free for it.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  // The path resolved at start-up, so a program file replaced by an update runs as the new one.
  return CommandResult::failure("restart: " + restart_process().text());
}

// The current link (the first start's, or the last second start's single link), or null.
CommandResult current_deep_link(PluginCall& call) {
  const DeepLinks* links = call.state.deep_links;
  if (!links) return CommandResult::failure("the deep-link plugin is not set up");
  if (const auto& link = links->current()) return CommandResult::success(*link);
  return CommandResult::success(nullptr);
}

std::vector<PluginCommandSpec> shell_plugin_commands() {
  constexpr auto kMain = PluginRuns::kMainThread;
  return {
      {"plugin:opener|open_url", kMain, open_url},
      {"plugin:app|version", kMain, app_version},
      {"plugin:app|shell_version", kMain, app_version},
      {"plugin:app|name", kMain,
       [](PluginCall&) { return CommandResult::success(std::string(config::kPackageInfo.name)); }},
      {"plugin:app|identifier", kMain,
       [](PluginCall&) { return CommandResult::success(std::string(config::kIdentifier)); }},
      {"plugin:app|supports_multiple_windows", kMain, [](PluginCall&) { return CommandResult::success(true); }},
      {"plugin:autostart|enable", kMain, [](PluginCall&) { return CommandResult::from(autostart_enable()); }},
      {"plugin:autostart|disable", kMain, [](PluginCall&) { return CommandResult::from(autostart_disable()); }},
      {"plugin:autostart|is_enabled", kMain, [](PluginCall&) { return CommandResult::from(autostart_is_enabled()); }},
      {"plugin:process|restart", kMain, restart},
      {"plugin:deep-link|get_current", kMain, current_deep_link},
  };
}

}  // namespace

const PluginCommandTable& plugin_command_table() {
  static const PluginCommandTable table = [] {
    std::vector<PluginCommandSpec> all;
    for (auto part : {window_plugin_commands(), dialog_plugin_commands(), shell_plugin_commands()}) {
      all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    // The router offers a plugin: key to the program's table first: an entry here that the program
    // also declares would never run.
    for (const PluginCommandSpec& spec : all) {
      if (shell::command_table().find(spec.name)) {
        fatal_stop("command table: `" + std::string(spec.name) + "` is declared in the program's table and the host's");
      }
    }
    return PluginCommandTable(std::move(all));
  }();
  return table;
}

std::pair<std::string_view, std::string_view> split_plugin_key(std::string_view key) {
  if (key.starts_with(config::kPluginPrefix)) key.remove_prefix(config::kPluginPrefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return {{}, {}};
  return {key.substr(0, bar), key.substr(bar + 1)};
}

std::string not_available_text(std::string_view key) { return std::string(key) + " is not available on this platform"; }

void run_plugin_command(std::string_view key, shell::CommandArgs::Payload payload, const PluginCaller& caller,
                        const PluginState& state, std::shared_ptr<shell::Responder> responder) {
  const PluginCommandSpec* spec = plugin_command_table().find(key);
  if (!spec) {
    shell::answer(*responder, CommandResult::failure(not_available_text(key)));
    return;
  }
  PluginCall call{key, shell::CommandArgs(std::string(key), std::move(payload)), caller, state, responder};
  CommandResult result = shell::run_guarded(key, [&] { return spec->body(call); });
  // A body that answers later has taken the call's responder; one that failed before it did is
  // answered here.
  if (spec->runs == PluginRuns::kMainThread || call.responder) shell::answer(*responder, std::move(result));
}

}  // namespace pelmoran::host

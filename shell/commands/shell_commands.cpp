/*
 * Answers the page's shell commands from the shared AppState. These cover app info, settings, the
 * installed-games list, install cancellation and presence. Settings are read through the settings
 * lock: copied whole, or narrowed to one field, so JSON building and file I/O run without the
 * lock. Saving writes the settings file first, then sends a presence change on the background
 * sender if discord_rpc flipped, then replaces the in-memory settings. Presence always goes
 * through send_presence, which drops commands when there is no sender. Each *_command wrapper
 * decodes state and arguments through inputs() and turns the plain result into a CommandResult.
 */
#include "shell/commands/shell_commands.h"

#include <system_error>

#include "base/error.h"
#include "base/utf8.h"
#include "core/install_state.h"
#include "discord/presence.h"
#include "shell/library_paths.h"
#include "shell/settings_json.h"
#include "ticket/device_id.h"

namespace pelmoran::shell {
namespace {

using discord::PresenceCommand;
using nlohmann::json;
using nlohmann::ordered_json;

// The sender's result is ignored, and a state without a presence sender sends nothing.
void send_presence(AppState& state, PresenceCommand command) {
  // A sender whose thread has ended refuses the command; presence is best effort.
  if (state.discord) (void)state.discord->send(std::move(command));
}

}  // namespace

// Only version and tray come from the state; the other members are fixed values of this build.
ordered_json app_info(AppState& state) {
  ordered_json info = ordered_json::object();
  info["version"] = state.version;
  info["os"] = "linux";
  info["arch"] = "x86_64";
  info["pinned_key"] = true;
  info["platform"] = "linux-x64";
  // tray is read with an atomic load, so no lock is needed here.
  info["tray"] = state.tray.load();
  return info;
}

json get_settings(AppState& state) {
  // A full copy taken under the lock; the JSON below is built from the copy alone.
  const Settings s = state.settings.copy();
  json out = json::object();
  out["api_url"] = s.api_url;
  // Unset optional settings become JSON null, not absent members.
  out["library_dir"] = s.library_dir ? json(*s.library_dir) : json(nullptr);
  out["concurrency"] = s.concurrency;
  out["max_mbps"] = s.max_mbps ? json(*s.max_mbps) : json(nullptr);
  out["close_to_tray"] = s.close_to_tray;
  out["start_minimized"] = s.start_minimized;
  out["effects"] = s.effects;
  out["discord_rpc"] = s.discord_rpc;
  out["notifications"] = s.notifications;
  out["auto_update_games"] = s.auto_update_games;
  json branches = json::object();
  for (const auto& [slug, branch] : s.branches) branches[slug] = branch;
  out["branches"] = std::move(branches);
  // Goes through games_dir, so with library_dir unset and no local data folder resolvable, this
  // call stops the program fatally.
  out["effective_library_dir"] = path_text_lossy(games_dir(s));
  return out;
}

Result<void> save_settings(AppState& state, Settings settings) {
  // The old discord_rpc is read before anything is written, to tell below whether presence must
  // change.
  const bool was_on = state.settings.with([](Settings& current) { return current.discord_rpc; });
  // On a write failure this returns here, leaving presence and in-memory settings as they were.
  if (auto saved = save_settings_file(settings); !saved) return err(std::move(saved).error());
  if (settings.discord_rpc != was_on) {
    if (settings.discord_rpc) {
      // Turning presence on sets the launcher's own fixed text. Turning it off sends Clear with
      // empty fields.
      send_presence(state, PresenceCommand{PresenceCommand::Kind::Set, "В лаунчере", "Pelmoran", true});
    } else {
      send_presence(state, PresenceCommand{PresenceCommand::Kind::Clear, {}, {}, false});
    }
  }
  // Replaced last, so memory matches the file only after a successful write.
  state.settings.replace(std::move(settings));
  return {};
}

ordered_json installed_games(AppState& state) {
  // Only the folder path is computed under the lock; the listing below runs without it.
  const auto dir = state.settings.with([](Settings& s) { return games_dir(s); });
  ordered_json games = ordered_json::array();
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder that cannot be opened, including one not created yet, gives [].
  if (ec) return games;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // An error while advancing ends the loop, keeping the games listed so far.
    if (ec) break;
    const auto path = it->path();
    auto record = core::load_state(path);
    // Entries with no loadable install record are skipped: stray files and unrelated folders.
    if (!record) continue;
    std::uint64_t size = 0;
    // The size is the sum of the sizes in the install record, not measured on disk.
    for (const auto& [file_path, file] : record->files) size += file.size;
    ordered_json game = ordered_json::object();
    game["slug"] = record->game;
    game["branch"] = record->branch;
    game["version"] = record->version;
    game["build_id"] = record->build_id;
    game["dir"] = path_text_lossy(path);
    game["complete"] = record->complete;
    game["size"] = size;
    games.push_back(std::move(game));
  }
  return games;
}

json cancel_install(AppState& state, const std::string& slug) {
  state.installs.cancel(slug);
  return nullptr;
}

json discord_activity(AppState& state, std::string details, std::string status) {
  // With discord_rpc off the page's presence is dropped, but the answer is still null.
  const bool on = state.settings.with([](Settings& s) { return s.discord_rpc; });
  if (on) {
    send_presence(state, PresenceCommand{PresenceCommand::Kind::Set, std::move(details), std::move(status), false});
  }
  return nullptr;
}

json system_login_code() { return nullptr; }

CommandResult app_info_command(CommandCall& call) {
  return inputs(call.state()).then([](AppState& state) { return CommandResult::success(app_info(state)); });
}

// Needs no state or arguments, so it works even before setup registers the AppState.
CommandResult device_id_command(CommandCall&) { return CommandResult::success(ticket::machine_device_id()); }

CommandResult get_settings_command(CommandCall& call) {
  return inputs(call.state()).then([](AppState& state) { return CommandResult::success(get_settings(state)); });
}

CommandResult save_settings_command(CommandCall& call) {
  return inputs(call.state(), call.args().record("settings", settings_from_value))
      .then([](AppState& state, Settings settings) {
        return CommandResult::from(save_settings(state, std::move(settings)));
      });
}

CommandResult installed_games_command(CommandCall& call) {
  return inputs(call.state()).then([](AppState& state) { return CommandResult::success(installed_games(state)); });
}

CommandResult cancel_install_command(CommandCall& call) {
  return inputs(call.state(), call.args().text("slug")).then([](AppState& state, const std::string& slug) {
    return CommandResult::success(cancel_install(state, slug));
  });
}

CommandResult discord_activity_command(CommandCall& call) {
  return inputs(call.state(), call.args().text("details"), call.args().text("status"))
      .then([](AppState& state, std::string details, std::string status) {
        return CommandResult::success(discord_activity(state, std::move(details), std::move(status)));
      });
}

CommandResult system_login_code_command(CommandCall&) { return CommandResult::success(system_login_code()); }

}  // namespace pelmoran::shell

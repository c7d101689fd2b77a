#pragma once
// The commands that the shell answers from its own state: app_info, device_id, get_settings,
// save_settings, installed_games, cancel_install, discord_activity, system_login_code. The
// functions below them take decoded arguments; records come as ordered_json so that their members
// keep declaration order, generic objects as json (members sorted by name).
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/app_state.h"
#include "shell/command_call.h"
#include "shell/settings.h"

namespace pelmoran::shell {

// AppInfo: version, os, arch, pinned_key, platform, tray, in that order.
nlohmann::ordered_json app_info(AppState& state);

// The settings as an object with sorted members, plus effective_library_dir.
nlohmann::json get_settings(AppState& state);

// Writes the file first; only then switches presence (when discord_rpc changed) and replaces the
// settings in memory. A write failure is the I/O error's display text and changes nothing.
Result<void> save_settings(AppState& state, Settings settings);

// One InstalledGame per entry of the library folder that holds a readable install record, in
// listing order; [] when the folder cannot be listed.
nlohmann::ordered_json installed_games(AppState& state);

// Sets the cancel flag of the install of `slug`, if one is running. Answers null.
nlohmann::json cancel_install(AppState& state, const std::string& slug);

// Presence chosen by the page, sent only while discord_rpc is on. Answers null.
nlohmann::json discord_activity(AppState& state, std::string details, std::string status);

// No login code is ever handed to the launcher: always null.
nlohmann::json system_login_code();

// The bodies, each reading the shared state and its arguments in the order of the command table.
CommandResult app_info_command(CommandCall& call);
CommandResult device_id_command(CommandCall& call);
CommandResult get_settings_command(CommandCall& call);
CommandResult save_settings_command(CommandCall& call);
CommandResult installed_games_command(CommandCall& call);
CommandResult cancel_install_command(CommandCall& call);
CommandResult discord_activity_command(CommandCall& call);
CommandResult system_login_code_command(CommandCall& call);

}  // namespace pelmoran::shell

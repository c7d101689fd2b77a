#pragma once
// Bodies of the commands that the shell answers from its own state. The dispatcher decodes the
// arguments, calls these and sends the result; records come as ordered_json so that their members
// keep declaration order, generic objects as json (members sorted by name).
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_state.h"
#include "shell/settings.h"

namespace pelmoran::shell {

inline constexpr std::string_view kAppVersion = "0.3.2";

// What a command answers: its success value, or the rejection value (a JSON string for the
// commands that reject with plain text).
struct CommandOutcome {
  bool ok = true;
  nlohmann::json value;

  static CommandOutcome success(nlohmann::json value) { return {true, std::move(value)}; }
  static CommandOutcome failure(std::string text) { return {false, nlohmann::json(std::move(text))}; }
};

// AppInfo: version, os, arch, pinned_key, platform, tray, in that order.
nlohmann::ordered_json app_info(AppState& state);

// The settings as an object with sorted members, plus effective_library_dir.
nlohmann::json get_settings(AppState& state);

// Writes the file first; only then switches presence (when discord_rpc changed) and replaces the
// settings in memory. A write failure rejects with the I/O error's display text and changes nothing.
CommandOutcome save_settings(AppState& state, Settings settings);

// One InstalledGame per entry of the library folder that holds a readable install record, in
// listing order; [] when the folder cannot be listed.
nlohmann::ordered_json installed_games(AppState& state);

// Sets the cancel flag of the install of `slug`, if one is running. Answers null.
nlohmann::json cancel_install(AppState& state, const std::string& slug);

// Presence chosen by the page, sent only while discord_rpc is on. Answers null.
nlohmann::json discord_activity(AppState& state, std::string details, std::string status);

// No login code is ever handed to the launcher: always null.
nlohmann::json system_login_code();

}  // namespace pelmoran::shell

/*
 * Builds the program's command table once, as a function-local static, so every caller shares one
 * table and the NamedTable constructor checks for duplicate names once. Each entry pairs the name
 * the page calls with where its body runs. kMainThread bodies answer before the dispatcher
 * returns, and kRuntime bodies run as a detached task of the async runtime. The install_game entry
 * wraps the one-argument overload in a lambda, because the bare overloaded name cannot convert to
 * the body's std::function type.
 */
#include "shell/command_table.h"

#include "shell/commands/game_commands.h"
#include "shell/commands/install_game.h"
#include "shell/commands/popup_commands.h"
#include "shell/commands/sdk_commands.h"
#include "shell/commands/secret_commands.h"
#include "shell/commands/shell_commands.h"
#include "shell/commands/updater_commands.h"

namespace pelmoran::shell {

const CommandTable& command_table() {
  // A name listed twice stops the program through fatal_stop when the table is first built.
  // Lookups compare names byte for byte, so names differing only in case count as different
  // commands.
  static const CommandTable table{
      {"popup", RunsOn::kMainThread, popup_command},
      {"app_info", RunsOn::kMainThread, app_info_command},
      {"device_id", RunsOn::kMainThread, device_id_command},
      {"stop_game", RunsOn::kMainThread, stop_game_command},
      {"secret_get", RunsOn::kMainThread, secret_get_command},
      {"secret_set", RunsOn::kMainThread, secret_set_command},
      {"popup_idle", RunsOn::kMainThread, popup_idle_command},
      {"launch_game", RunsOn::kMainThread, launch_game_command},
      {"get_settings", RunsOn::kMainThread, get_settings_command},
      {"install_game", RunsOn::kRuntime, [](CommandCall& call) { return install_game_command(call); }},
      {"save_settings", RunsOn::kMainThread, save_settings_command},
      {"secret_delete", RunsOn::kMainThread, secret_delete_command},
      // Answered once the desktop's opener says whether the folder was shown.
      {"open_game_dir", RunsOn::kRuntime, open_game_dir_command},
      {"running_games", RunsOn::kMainThread, running_games_command},
      {"cancel_install", RunsOn::kMainThread, cancel_install_command},
      {"uninstall_game", RunsOn::kMainThread, uninstall_game_command},
      {"installed_games", RunsOn::kMainThread, installed_games_command},
      {"discord_activity", RunsOn::kMainThread, discord_activity_command},
      {"sync_sdk_runtime", RunsOn::kRuntime, sync_sdk_runtime_command},
      {"system_login_code", RunsOn::kRuntime, system_login_code_command},
      // The updater's plugin commands: granted per window like every plugin: command.
      {"plugin:updater|check", RunsOn::kRuntime, updater_check_command},
      {"plugin:updater|download", RunsOn::kRuntime, updater_download_command},
      {"plugin:updater|install", RunsOn::kRuntime, updater_install_command},
      {"plugin:updater|download_and_install", RunsOn::kRuntime, updater_download_and_install_command},
  };
  // Static initialisation is thread-safe, so concurrent first calls still build the table only
  // once.
  return table;
}

}  // namespace pelmoran::shell

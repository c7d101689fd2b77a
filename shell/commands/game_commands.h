#pragma once
// The game commands as the page calls them: launch_game, stop_game, running_games,
// open_game_dir and uninstall_game, on the games of the shared state.
#include "games/launcher_services.h"
#include "shell/app_state.h"
#include "shell/command_call.h"
#include "shell/shell_host.h"

namespace pelmoran::shell {

// The game commands' view of the shared state; refers to `state`, which must outlive it.
games::LauncherServices launcher_services(AppState& state);

// At start-up, before the page asks: games an earlier run started that still run count as this
// run's (games/still_running.h); their end reaches the page through `host`.
void take_over_games_still_running(AppState& state, ShellHost& host);

// The bodies, each reading the shared state and its arguments in the order of the command table.
CommandResult launch_game_command(CommandCall& call);
CommandResult stop_game_command(CommandCall& call);
CommandResult running_games_command(CommandCall& call);
CommandResult open_game_dir_command(CommandCall& call);
CommandResult uninstall_game_command(CommandCall& call);

}  // namespace pelmoran::shell

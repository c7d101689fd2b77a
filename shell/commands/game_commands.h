#pragma once
// Fills the dispatcher's table with the game, install and SDK runtime commands.
#include "games/game_library.h"
#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/shell_host.h"

namespace pelmoran::shell {

// The game commands' view of the shared state; refers to `state`, which must outlive it.
games::GameLibrary game_library(AppState& state);

// `host` carries the events of launched games and installs; it must live as long as the program.
void add_game_commands(CommandBodies& bodies, ShellHost& host);

}  // namespace pelmoran::shell

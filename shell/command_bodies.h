#pragma once
// Fills the dispatcher's table with the game, install and SDK runtime commands.
#include "shell/dispatcher.h"
#include "shell/shell_host.h"

namespace pelmoran::shell {

// `host` carries the events of launched games and installs; it must live as long as the program.
void add_game_commands(CommandBodies& bodies, ShellHost& host);

}  // namespace pelmoran::shell

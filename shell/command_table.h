#pragma once
// The page's native commands, each declared once: its name, where it runs and its body. The
// dispatcher, the bridge's routing and the check against the page's own list all read this table.
// Names beginning with "plugin:" are plugin commands that the shell answers (the updater's).
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/command_call.h"

namespace pelmoran::shell {

enum class RunsOn {
  kMainThread,  // answered before the dispatcher returns
  kRuntime,     // a detached task of the async runtime; answers when it finishes
};

struct CommandSpec {
  std::string_view name;
  RunsOn runs = RunsOn::kMainThread;
  CommandBody body;
};

using CommandTable = std::vector<CommandSpec>;

// The program's 20 commands, then the updater's plugin: commands (granted per window before the
// bridge hands them here).
const CommandTable& command_table();

// The entry of `name` (compared byte for byte), or null.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// The program's table with some bodies replaced, for tests and probes.
CommandTable command_table_with(std::initializer_list<std::pair<std::string_view, CommandBody>> bodies);

}  // namespace pelmoran::shell

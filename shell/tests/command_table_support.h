#pragma once
// The program's command table with some bodies replaced, built as the program builds its own: the
// dispatcher's tests and the bridge probe run the real entries (names, where each runs) with
// stand-in bodies.
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/command_table.h"

namespace pelmoran::shell::testing {

inline CommandTable command_table_with(std::initializer_list<std::pair<std::string_view, CommandBody>> bodies) {
  std::vector<CommandSpec> entries = command_table().entries();
  for (const auto& [name, body] : bodies) {
    for (CommandSpec& spec : entries) {
      if (spec.name == name) spec.body = body;
    }
  }
  return CommandTable(std::move(entries));
}

}  // namespace pelmoran::shell::testing

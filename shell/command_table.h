#pragma once
// The page's native commands, each declared once: its name, where it runs and its body. The
// dispatcher, the bridge's routing and the check against the page's own list all read this table.
// Names beginning with "plugin:" are plugin commands that the shell answers (the updater's).
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "shell/command_call.h"

namespace pelmoran::shell {

// One entry of a command table: the name a page calls, where the body runs, and the body. The
// program's commands and the host's "plugin:" commands share this shape.
template <class Runs, class Call>
struct TableEntry {
  std::string_view name;
  Runs runs{};
  std::function<CommandResult(Call&)> body;
};

// Commands by name, each name once. A name given twice stops the program as the table is built:
// a call would only ever reach the first of the two, whatever the second was written for.
template <class Entry>
class NamedTable {
 public:
  NamedTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (find_in(entries_.begin(), it, it->name) != it) {
        fatal_stop("command table: `" + std::string(it->name) + "` is declared twice");
      }
    }
  }
  NamedTable(std::initializer_list<Entry> entries) : NamedTable(std::vector<Entry>(entries)) {}

  // The entry of `name` (compared byte for byte), or null.
  const Entry* find(std::string_view name) const {
    auto it = find_in(entries_.begin(), entries_.end(), name);
    return it == entries_.end() ? nullptr : &*it;
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  template <class It>
  static It find_in(It from, It to, std::string_view name) {
    for (; from != to; ++from) {
      if (from->name == name) return from;
    }
    return to;
  }

  std::vector<Entry> entries_;
};

enum class RunsOn {
  kMainThread,  // answered before the dispatcher returns
  kRuntime,     // a detached task of the async runtime; answers when it finishes
};

using CommandSpec = TableEntry<RunsOn, CommandCall>;
using CommandTable = NamedTable<CommandSpec>;

// The program's 20 commands, then the updater's plugin: commands (granted per window before the
// bridge hands them here).
const CommandTable& command_table();

}  // namespace pelmoran::shell

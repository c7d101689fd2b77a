#pragma once
// The shell's own commands that pages call as "plugin:{plugin}|{command}": window operations,
// opener, autostart, application information, folder dialog, deep link and restart. The updater's
// are entries of the program's command table, which runs them on its pool. Each is declared once,
// in the shape of the program's table (shell/command_table.h): its key, where it runs and its body;
// a body reads its arguments and answers as the program's bodies do. The bridge checks the grant
// first; these only run granted commands, on the calling window.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/deep_link.h"
#include "shell/command.h"
#include "shell/command_call.h"
#include "shell/command_table.h"

typedef struct _GtkWindow GtkWindow;
typedef union _GdkEvent GdkEvent;

namespace pelmoran::host {

struct PluginCaller {
  GtkWindow* window = nullptr;
  std::string label;
  const GdkEvent* last_press = nullptr;  // the last main-button press on the window's web view
  std::vector<std::string> labels;       // every window of ours, for get_all_windows
};

// The program's own state that plugin commands read, lent for the bridge's lifetime.
struct PluginState {
  const DeepLinks* deep_links = nullptr;
};

// One call as a plugin command's body sees it.
struct PluginCall {
  std::string_view key;     // "plugin:window|minimize"
  shell::CommandArgs args;  // read as the program's commands read theirs
  const PluginCaller& caller;
  const PluginState& state;
  std::shared_ptr<shell::Responder> responder;
};

enum class PluginRuns {
  kMainThread,    // on the main thread, answered from what the body returns
  kAnswersLater,  // started on the main thread; the body takes the responder and answers once,
                  // later (the folder dialog when the player chooses)
};

using PluginCommandSpec = shell::TableEntry<PluginRuns, PluginCall>;
using PluginBody = decltype(PluginCommandSpec::body);
using PluginCommandTable = shell::NamedTable<PluginCommandSpec>;

// Every plugin command the shell answers. A granted key that is not here answers
// "{key} is not available on this platform".
const PluginCommandTable& plugin_command_table();

// Each area's entries, which plugin_command_table() joins.
std::vector<PluginCommandSpec> window_plugin_commands();
std::vector<PluginCommandSpec> dialog_plugin_commands();

// "plugin:window|minimize" -> {"window", "minimize"}; empty parts when the key has no "|".
std::pair<std::string_view, std::string_view> split_plugin_key(std::string_view key);

// Runs the command of `key` and answers through `responder` exactly once.
void run_plugin_command(std::string_view key, shell::CommandArgs::Payload payload, const PluginCaller& caller,
                        const PluginState& state, std::shared_ptr<shell::Responder> responder);

// "{key} is not available on this platform"
std::string not_available_text(std::string_view key);

}  // namespace pelmoran::host

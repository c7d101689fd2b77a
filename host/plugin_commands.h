#pragma once
// The shell's own commands that pages call as "plugin:{plugin}|{command}": window operations,
// opener, autostart, application information, folder dialog, restart. The bridge checks the
// grant first; these only run granted commands, on the main thread, on the calling window.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "host/deep_link.h"
#include "shell/command.h"
#include "shell/command_call.h"
#include "shell/shell_host.h"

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

// "plugin:window|minimize" -> {"window", "minimize"}; empty parts when the key has no "|".
std::pair<std::string_view, std::string_view> split_plugin_key(std::string_view key);

// Runs the command and answers through `responder` exactly once (the folder dialog answers when
// the player has chosen). Commands that have no meaning here answer a plain error text.
void run_plugin_command(std::string_view key, const nlohmann::json& args, const PluginCaller& caller,
                        const PluginState& state, std::shared_ptr<shell::Responder> responder);

// The parts, each answering synchronously.
shell::CommandResult window_command(std::string_view command, const nlohmann::json& args,
                                    const PluginCaller& caller);
shell::CommandResult opener_command(std::string_view command, const nlohmann::json& args);
shell::CommandResult app_command(std::string_view command);
shell::CommandResult autostart_command(std::string_view command);
shell::CommandResult process_command(std::string_view command);
// get_current: the current link (the first start's, or the last second start's single link), or null.
shell::CommandResult deep_link_command(std::string_view command, const DeepLinks* links);

// The folder or file dialog: answers the chosen path (a list with `multiple`), or null.
void open_file_dialog(const nlohmann::json& args, GtkWindow* parent, std::shared_ptr<shell::Responder> responder);

// "{key} is not available on this platform"
std::string not_available_text(std::string_view key);

}  // namespace pelmoran::host

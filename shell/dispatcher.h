#pragma once
// The page's 20 native commands: recognised by name, arguments read by key, run inline on the
// main thread or as a task of the async runtime, and answered exactly once.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/app_error.h"
#include "shell/app_state.h"
#include "shell/command.h"
#include "shell/command_args.h"
#include "shell/shell_commands.h"

namespace pelmoran::shell {

// What a command body answers: its success value or its rejection value. Values are kept as
// ordered JSON so that records keep their members' declaration order; generic objects (AppError,
// settings) arrive already sorted and stay so.
struct CommandResult {
  bool ok = true;
  nlohmann::ordered_json value;

  static CommandResult success(nlohmann::ordered_json value) { return {true, std::move(value)}; }
  static CommandResult failure(std::string text) { return {false, nlohmann::ordered_json(std::move(text))}; }
  static CommandResult failure(AppError error) { return {false, nlohmann::ordered_json(app_error_to_value(std::move(error)))}; }
  CommandResult() = default;
  CommandResult(bool ok_, nlohmann::ordered_json value_) : ok(ok_), value(std::move(value_)) {}
  CommandResult(CommandOutcome outcome) : ok(outcome.ok), value(std::move(outcome.value)) {}  // NOLINT
};

// One call as a command body sees it.
class CommandCall {
 public:
  CommandCall(std::string command, std::string window, CommandArgs::Payload payload,
              std::shared_ptr<AppState> state)
      : args_(std::move(command), std::move(payload)), window_(std::move(window)), state_(std::move(state)) {}

  const std::string& command() const { return args_.command(); }
  const std::string& window() const { return window_; }  // label of the calling window
  const CommandArgs& args() const { return args_; }
  // The shared state, or the answer naming the missing state.
  Decoded<AppState*> state() const;

 private:
  CommandArgs args_;
  std::string window_;
  std::shared_ptr<AppState> state_;  // held for the whole call
};

using CommandBody = std::function<CommandResult(CommandCall&)>;

// Bodies that other parts of the program provide, filled in by start-up before a page can call.
// An empty one answers "{command} is not available in this build".
struct CommandBodies {
  CommandBody popup;             // card
  CommandBody popup_idle;        // nothing
  CommandBody launch_game;       // args
  CommandBody stop_game;         // AppState, slug
  CommandBody running_games;     // AppState
  CommandBody open_game_dir;     // AppState, slug
  CommandBody uninstall_game;    // AppState, slug
  CommandBody install_game;      // AppState, manifest, publicKey, verify (runs on the async runtime)
  CommandBody sync_sdk_runtime;  // AppState (runs on the async runtime)
  CommandBody secret_get;        // key
  CommandBody secret_set;        // key, value
  CommandBody secret_delete;     // key
};

// The 20 names in dispatch order: by length, then as listed.
inline constexpr std::array<std::string_view, 20> kCommandNames{
    "popup",          "app_info",        "device_id",        "stop_game",        "secret_get",
    "secret_set",     "popup_idle",      "launch_game",      "get_settings",     "install_game",
    "save_settings",  "secret_delete",   "open_game_dir",    "running_games",    "cancel_install",
    "uninstall_game", "installed_games", "discord_activity", "sync_sdk_runtime", "system_login_code"};

// What the bridge answers for a name that is none of the commands.
std::string command_not_found_text(std::string_view command);

// Finds the shared state in the shell's registry; null until setup registered it.
using StateLookup = std::function<std::shared_ptr<AppState>()>;

class Dispatcher {
 public:
  // By default the state comes from the shell's registry (managed_app_state_if_any).
  explicit Dispatcher(CommandBodies bodies = {}, StateLookup state = {});
  // Waits for running tasks when none is left; otherwise leaves the runtime's threads to the
  // process exit (tasks own everything they touch).
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Start-up fills these before any page can call.
  CommandBodies& bodies() { return bodies_; }

  // Takes the call when its name is one of the 20 commands (it is then answered exactly once,
  // inline or from a task) and returns true; returns false without touching it otherwise.
  bool invoke(Invocation invocation);

 private:
  struct Runtime;
  Runtime& runtime();

  CommandBodies bodies_;
  StateLookup state_;
  std::unique_ptr<Runtime> runtime_;
  std::once_flag runtime_once_;
};

}  // namespace pelmoran::shell

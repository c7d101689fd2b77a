#pragma once
// What a command body sees of one call: the arguments, the shared state, the services the host
// lends, and the answer it gives.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/result.h"
#include "shell/command.h"
#include "shell/command_args.h"

namespace pelmoran::ports { class SecretStore; }

namespace pelmoran::shell {

struct AppState;
class PopupWindows;
class ShellHost;

// What a command body answers: its success value or its rejection value. Values are kept as
// ordered JSON so that records keep their members' declaration order; generic objects (AppError,
// settings) arrive already sorted and stay so.
struct CommandResult {
  bool ok = true;
  nlohmann::ordered_json value;

  static CommandResult success(nlohmann::ordered_json value) { return {true, std::move(value)}; }
  // Rejects with a plain text: argument errors, and the failures of all but the game and install commands.
  static CommandResult failure(std::string text) { return {false, nlohmann::ordered_json(std::move(text))}; }
  static CommandResult failure(const Error& error) { return failure(error.text()); }
  // Rejects with the error's bridge form, the AppError object tagged by "kind".
  static CommandResult tagged(const Error& error) { return {false, nlohmann::ordered_json(app_error_to_value(error))}; }
};

// The one answer of a call: resolves with the success value or rejects with the rejection value.
// A responder that throws loses its answer; nothing escapes.
void answer(Responder& responder, CommandResult result) noexcept;

// Runs `body`; whatever it throws becomes the failure "{name} failed: {what}" ("{name} failed").
CommandResult run_guarded(std::string_view name, const std::function<CommandResult()>& body) noexcept;

// What the host lends the command bodies. A body whose service is missing answers that it is
// not available.
struct CommandServices {
  ShellHost* host = nullptr;              // events of games, installs and the updater; main thread
  PopupWindows* popups = nullptr;         // the notification window
  ports::SecretStore* secrets = nullptr;  // the desktop's credential store
};

// One call as a command body sees it.
class CommandCall {
 public:
  CommandCall(std::string command, std::string window, CommandArgs::Payload payload, std::shared_ptr<AppState> state,
              CommandServices services = {})
      : args_(std::move(command), std::move(payload)),
        window_(std::move(window)),
        state_(std::move(state)),
        services_(services) {}

  const std::string& command() const { return args_.command(); }
  const std::string& window() const { return window_; }  // label of the calling window
  const CommandArgs& args() const { return args_; }
  const CommandServices& services() const { return services_; }
  // The shared state, or the answer naming the missing state.
  Result<AppState*> state() const;

  // "{command} is not available in this build": what a body answers without its service.
  CommandResult not_available() const { return CommandResult::failure(command() + " is not available in this build"); }

 private:
  CommandArgs args_;
  std::string window_;
  std::shared_ptr<AppState> state_;  // held for the whole call
  CommandServices services_;
};

using CommandBody = std::function<CommandResult(CommandCall&)>;

}  // namespace pelmoran::shell

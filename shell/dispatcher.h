#pragma once
// Answers the page's calls of the native commands: recognised by name in the command table,
// run on the main thread or as a task of the async runtime as the table says, and answered
// exactly once.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/app_state.h"
#include "shell/command.h"
#include "shell/command_table.h"

namespace pelmoran::shell {

// What the bridge answers for a name that is none of the commands.
std::string command_not_found_text(std::string_view command);

// Finds the shared state in the shell's registry; null until setup registered it.
using StateLookup = std::function<std::shared_ptr<AppState>()>;

class Dispatcher {
 public:
  // By default the state comes from the shell's registry (managed_app_state_if_any) and the
  // commands from command_table(). The services must outlive the dispatcher.
  explicit Dispatcher(CommandServices services = {}, StateLookup state = {}, CommandTable table = command_table());
  // Waits for running tasks when none is left; otherwise leaves the runtime's threads to the
  // process exit (tasks own everything they touch).
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Takes the call when its name is one of the commands (it is then answered exactly once,
  // inline or from a task) and returns true; returns false without touching it otherwise.
  bool invoke(Invocation invocation);

 private:
  struct Runtime;
  Runtime& runtime();

  CommandServices services_;
  StateLookup state_;
  CommandTable table_;
  std::unique_ptr<Runtime> runtime_;
  std::once_flag runtime_once_;
};

}  // namespace pelmoran::shell

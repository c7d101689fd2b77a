#pragma once
// Where a page's call goes once the bridge has accepted it: "plugin:" commands are checked
// against the calling window's grants and run in the host; every other name goes to the program's
// commands, and a name they do not know is answered "command {name} not found".
#include <functional>
#include <memory>
#include <string>

#include "host/plugin_commands.h"
#include "shell/command.h"

namespace pelmoran::host {

// The program's commands: returns false, leaving the call alone, for a name it does not know.
using CommandEntry = std::function<bool(shell::Invocation)>;

class CallRouter {
 public:
  // `plugins` is what the plugin commands read; it must outlive the router.
  CallRouter(CommandEntry dispatch, PluginState plugins);

  // Answers through `responder`, now or later; whatever a command throws is the caller's to answer.
  void route(const PluginCaller& caller, const std::string& name, shell::CommandArgs::Payload payload,
             const std::shared_ptr<shell::Responder>& responder) const;

 private:
  CommandEntry dispatch_;
  PluginState plugins_;
};

}  // namespace pelmoran::host

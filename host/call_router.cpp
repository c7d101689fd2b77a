#include "host/call_router.h"

#include "config/permissions.h"
#include "shell/dispatcher.h"

namespace pelmoran::host {

using shell::CommandResult;

CallRouter::CallRouter(CommandEntry dispatch, PluginState plugins) : dispatch_(std::move(dispatch)), plugins_(plugins) {
  // Built now, so that a table that names a command twice stops start-up, not a page's first call.
  (void)plugin_command_table();
}

void CallRouter::route(const PluginCaller& caller, const std::string& name, shell::CommandArgs::Payload payload,
                       const std::shared_ptr<shell::Responder>& responder) const {
  if (config::is_plugin_command(name)) {
    if (!config::is_granted(name, caller.label)) {
      shell::answer(*responder, CommandResult::failure(config::acl_refusal_text(name)));
      return;
    }
    // The shell's plugin commands (the updater's) run through the dispatcher like its own.
    if (dispatch_ && dispatch_(shell::Invocation{name, payload, caller.label, responder})) return;
    run_plugin_command(name, std::move(payload), caller, plugins_, responder);
    return;
  }
  const bool handled = dispatch_ && dispatch_(shell::Invocation{name, std::move(payload), caller.label, responder});
  if (!handled) shell::answer(*responder, CommandResult::failure(shell::command_not_found_text(name)));
}

}  // namespace pelmoran::host

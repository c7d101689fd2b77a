#include "host/call_router.h"

#include "config/permissions.h"
#include "shell/dispatcher.h"

namespace pelmoran::host {

using nlohmann::json;

void CallRouter::route(const PluginCaller& caller, const std::string& name, shell::CommandArgs::Payload payload,
                       const std::shared_ptr<shell::Responder>& responder) const {
  if (config::is_plugin_command(name)) {
    if (!config::is_granted(name, caller.label)) {
      responder->reject(json(config::acl_refusal_text(name)));
      return;
    }
    // The shell's plugin commands (the updater's) run through the dispatcher like its own.
    if (dispatch_ && dispatch_(shell::Invocation{name, payload, caller.label, responder})) return;
    const json args = std::holds_alternative<json>(payload) ? std::get<json>(payload) : json(nullptr);
    run_plugin_command(name, args, caller, plugins_, responder);
    return;
  }
  const bool handled = dispatch_ && dispatch_(shell::Invocation{name, std::move(payload), caller.label, responder});
  if (!handled) responder->reject(json(shell::command_not_found_text(name)));
}

}  // namespace pelmoran::host

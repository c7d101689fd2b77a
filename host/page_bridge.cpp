#include "host/page_bridge.h"

#include "host/bridge.h"
#include "host/popup_windows.h"
#include "host/secret_service.h"
#include "shell/commands/game_commands.h"
#include "shell/commands/secret_commands.h"
#include "shell/popup.h"

namespace pelmoran::host {

struct PageBridge::Impl {
  explicit Impl(LinuxApp& app)
      : bridge([this](shell::Invocation call) { return dispatcher.invoke(std::move(call)); }),
        popups(app, bridge.host()) {
    auto& bodies = dispatcher.bodies();
    bodies.popup = [this](shell::CommandCall& call) -> shell::CommandResult {
      auto card = call.args().any("card");
      if (!card) return shell::CommandResult::failure(card.error());
      if (auto err = shell::popup(popups, *card)) return shell::CommandResult::failure(*err);
      return shell::CommandResult::success(nullptr);
    };
    bodies.popup_idle = [this](shell::CommandCall&) {
      shell::popup_idle(popups);
      return shell::CommandResult::success(nullptr);
    };
    shell::add_game_commands(bodies, bridge.host());
    shell::add_secret_commands(bodies, secrets);
  }

  shell::Dispatcher dispatcher;  // declared first: the bridge's entry refers to it
  Bridge bridge;
  GtkPopupWindows popups;
  SecretService secrets;
};

PageBridge::PageBridge(LinuxApp& app) : impl_(std::make_unique<Impl>(app)) {}
PageBridge::~PageBridge() = default;

void PageBridge::attach(WebKitWebView* view, GtkWindow* window, const std::string& label) {
  impl_->bridge.attach(view, window, label);
}
shell::ShellHost& PageBridge::host() { return impl_->bridge.host(); }
shell::Dispatcher& PageBridge::dispatcher() { return impl_->dispatcher; }

}  // namespace pelmoran::host

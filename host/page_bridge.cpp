/*
 * Owns the bridge, popup windows, secret service and command dispatcher for one LinuxApp, and
 * passes attach and host calls straight to the bridge.
 */
#include "host/page_bridge.h"

#include "host/bridge.h"
#include "host/linux_app.h"
#include "host/popup_windows.h"
#include "host/secret_service.h"

namespace pelmoran::host {

struct PageBridge::Impl {
  // The bridge's lambda reads dispatcher only when a page calls, so it may exist before dispatcher
  // does. Popups and dispatcher take the bridge's host, so the bridge must be built first, as the
  // member order ensures.
  explicit Impl(LinuxApp& app)
      : bridge([this](shell::Invocation call) { return dispatcher->invoke(std::move(call)); },
               PluginState{app.deep_links()}),
        popups(app, bridge.host()),
        dispatcher(std::make_unique<shell::Dispatcher>(shell::CommandServices{&bridge.host(), &popups, &secrets})) {}

  Bridge bridge;
  GtkPopupWindows popups;
  SecretService secrets;
  std::unique_ptr<shell::Dispatcher> dispatcher;  // last: it lends the members above to the commands
};

PageBridge::PageBridge(LinuxApp& app) : impl_(std::make_unique<Impl>(app)) {}
PageBridge::~PageBridge() = default;

void PageBridge::attach(WebKitWebView* view, GtkWindow* window, const std::string& label, const std::string& page) {
  impl_->bridge.attach(view, window, label, page);
}
shell::ShellHost& PageBridge::host() { return impl_->bridge.host(); }
shell::Dispatcher& PageBridge::dispatcher() { return *impl_->dispatcher; }

}  // namespace pelmoran::host

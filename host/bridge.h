#pragma once
// The script bridge between our pages and the native side. Each web view gets, in its top frame
// and only on our own origin, window.__PELMORAN_IPC__ { label, invoke, listen, unlisten }.
// Every page load has a fresh random token that each message must carry; a message without it,
// from another frame, or while the view shows anything but its own page (own_page.h) is refused. What it accepts goes
// on through CallRouter (call_router.h).
// Answers and events reach the pages on the GTK main thread, in the order they were produced.
#include <functional>
#include <memory>
#include <string>

#include "host/call_router.h"
#include "shell/shell_host.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace pelmoran::host {

class Bridge {
 public:
  // Created on the main thread once GTK is initialised, before the first web view. `plugins` is
  // what the plugin commands read; it must outlive the bridge.
  explicit Bridge(CommandEntry dispatch, PluginState plugins = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Call right after creating each web view and before loading its page. The view must have its
  // own user content manager (the default for webkit_web_view_new). `window` is the toplevel
  // that holds it; `label` is "main" or "notify"; `page` the address of the page it will show.
  void attach(WebKitWebView* view, GtkWindow* window, const std::string& label, const std::string& page);

  // Events to every view or to the views of one label, and tasks for the main thread; usable
  // from any thread. Delivery happens on the main thread in call order, shared with answers.
  shell::ShellHost& host();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmoran::host

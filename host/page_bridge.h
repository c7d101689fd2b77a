#pragma once
// Where start-up meets the native command bridge: every web view is attached before its page
// loads, events leave through host(), and page calls reach the command dispatcher, whose
// notification-window commands work on LinuxApp's windows.
#include <memory>
#include <string>

#include "shell/dispatcher.h"
#include "shell/shell_host.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace pelmoran::host {

class LinuxApp;

class PageBridge {
 public:
  explicit PageBridge(LinuxApp& app);  // on the main thread, after GTK is initialised
  ~PageBridge();
  void attach(WebKitWebView* view, GtkWindow* window, const std::string& label, const std::string& page);
  shell::ShellHost& host();
  shell::Dispatcher& dispatcher();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmoran::host

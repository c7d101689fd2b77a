#pragma once
// The application on Linux: GTK 3 windows with WebKitGTK views served from the asset scheme,
// the single-instance socket, deep links, the tray and the notification window.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/deep_link.h"
#include "host/notify_cards.h"
#include "host/page_bridge.h"
#include "host/page_guard.h"
#include "host/single_instance.h"
#include "host/tray.h"
#include "shell/startup.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GdkDisplay GdkDisplay;
typedef struct _GdkScreen GdkScreen;

namespace pelmoran::host {

class LinuxApp final : public shell::StartupPlatform {
 public:
  explicit LinuxApp(std::vector<std::string> args);
  ~LinuxApp() override;

  Result<void> build(config::AppContext context, Handlers handlers) override;
  int run_event_loop(std::function<Result<void>()> setup) override;
  void show_start_failure(std::string_view message) override;
  void after(std::chrono::milliseconds delay, std::function<void()> task) override;
  const std::vector<std::string>& args() override { return args_; }
  const config::AppContext& context() override { return context_; }

  bool has_window(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void show(std::string_view label) override;
  void focus(std::string_view label) override;
  void hide(std::string_view label) override;
  void exit(int code) override;
  shell::ShellHost& host() override;

  void manage_state(std::shared_ptr<shell::AppState> state) override;
  Result<void> register_url_schemes() override;
  void listen_deep_links(std::function<void(const std::string&)> listener) override;
  std::optional<std::string> normalize_url(std::string_view url) override;
  Result<void> create_tray(const std::vector<shell::TrayMenuItem>& items, std::string_view tooltip,
                           bool menu_on_left_click, std::function<void(std::string_view)> on_menu,
                           std::function<void(const shell::TrayIconEvent&)> on_icon,
                           std::function<void(bool shown)> on_shown) override;
  Result<void> create_notify_window(const shell::NotifyWindowSpec& spec) override;
  Result<void> make_click_through(std::string_view label) override;
  // After the X server of the notification window went away (a Wayland desktop's Xwayland
  // ended): asks for it again, unless an ask is under way; the window comes once it answers.
  void ask_again_for_notify_window();
  // The notification window's display is being asked for: the window comes once it answers.
  bool notify_window_coming() const { return notify_pending_; }
  // The cards that outlive the notification window's page.
  NotifyCards& notify_cards() { return notify_cards_; }

  // The window of that label, for the window commands of the bridge.
  GtkWindow* window(std::string_view label);
  PageBridge& bridge() { return *bridge_; }
  DeepLinks* deep_links() { return deep_links_.get(); }

  // Stops listening for second starts and releases the lock (before the process ends).
  void shutdown();

 private:
  struct Window {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
  };
  // A view for a window on `screen`; `related` shares its web process.
  WebKitWebView* new_view(bool transparent, GdkScreen* screen, WebKitWebView* related = nullptr);
  void load_page(WebKitWebView* view, std::string_view page);
  // Loads `page` into `view` once `first` has finished loading (at once if it is not loading).
  void load_page_after(WebKitWebView* first, WebKitWebView* view, std::string_view page);
  void create_main_window(const config::WindowConfig& config);
  void build_notify_window(const shell::NotifyWindowSpec& spec, GdkDisplay* display);
  void on_compositor_changed(GdkScreen* screen);
  void open_card_display_for_notify(const std::string& name);
  void on_second_start(StartMessage message);
  struct DestroyWatch;
  static void on_window_destroyed(GtkWidget* widget, void* data);
  void watch_destroy(GtkWidget* widget, const std::string& label);

  std::vector<std::string> args_;
  config::AppContext context_;
  Handlers handlers_;
  std::filesystem::path runtime_dir_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<DeepLinks> deep_links_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<Tray> tray_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<PageGuard> page_guard_;
  std::map<std::string, Window, std::less<>> windows_;
  std::string activation_token_;  // a second start's, while its handler runs
  // Windows created visible, shown once setup has run unless it hid them first (a hidden start):
  // label → whether the window takes the focus when shown.
  std::map<std::string, bool, std::less<>> shown_after_setup_;
  void show_after_setup();
  int exit_code_ = 0;
  // The notification window waits for its X display (on a Wayland one), and whether it is to let
  // clicks through once there.
  bool notify_pending_ = false;
  bool click_through_wanted_ = false;
  std::optional<shell::NotifyWindowSpec> notify_spec_;
  bool ask_again_for_cards_ = false;   // its X server went away, and may come back
  bool notify_rendered_here_ = false;  // its page renders in this process (no compositor when made)
  NotifyCards notify_cards_;
};

}  // namespace pelmoran::host

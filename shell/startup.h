#pragma once
// Start-up: the application context built on a thread of its own, the platform plugins in their
// fixed order, the setup hook, and the handlers of the tray, the main window and second starts.
// Everything here speaks to windows through StartupPlatform; host/ implements it with GTK, tests
// with a recording fake.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/app_config.h"
#include "shell/app_state.h"
#include "shell/settings.h"
#include "shell/shell_host.h"

namespace pelmoran::discord {
class PresenceSender;
}

namespace pelmoran::shell {

inline constexpr std::string_view kLinkPrefix = "pelmoran://";
inline constexpr std::string_view kMinimizedArg = "--minimized";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kNotifyLabel = "notify";

// Starts with "pelmoran://", byte for byte.
bool is_deep_link(std::string_view arg);

// start_minimized, or an argument that is exactly "--minimized" (the program path included).
bool start_hidden(const Settings& settings, const std::vector<std::string>& args);

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayIconEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave } kind = Kind::kClick;
  enum class Button { kLeft, kRight, kMiddle } button = Button::kLeft;
  enum class State { kUp, kDown } state = State::kUp;
};

// The notification window: its page, size and the window traits that keep it out of the way.
struct NotifyWindowSpec {
  std::string label{kNotifyLabel};
  std::string page = "notify.html";
  std::string title{config::kProductName};
  int width = 380;
  int height = 330;
};

// The application as start-up, setup and the handlers see it.
class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;

  // Builds the application from the context: initialises the plugins in their order (single
  // instance first: a second start hands its command line over and ends the process with 0 in
  // here, before any window exists), then creates the configured windows. `on_second_start`
  // runs on the main thread; `link_taken` says the deep-link facility already delivered the
  // command line's one link.
  struct Handlers {
    std::function<void(std::vector<std::string> args, std::string cwd, bool link_taken)> on_second_start;
    std::function<bool()> on_main_close_requested;  // true: cancel the close
    std::function<void()> on_main_destroyed;
  };
  virtual Result<void> build(config::AppContext context, Handlers handlers) = 0;

  // Runs `setup` once inside the event loop, then the loop until exit is asked; returns the code.
  // A setup error stops the loop fatally with "Failed to setup app: {}".
  virtual int run_event_loop(std::function<Result<void>()> setup) = 0;

  // Shows the player why the start failed, in a window of its own, until they close it; nothing
  // where no display can be opened. The process ends right after.
  virtual void show_start_failure(std::string_view message) = 0;

  // Runs `task` once on the main thread after `delay`.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  virtual const std::vector<std::string>& args() = 0;
  virtual const config::AppContext& context() = 0;

  // Windows; every operation ignores its own failure and a missing window.
  virtual bool has_window(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void exit(int code) = 0;  // ends the event loop; the process ends with `code`
  virtual ShellHost& host() = 0;

  // Setup steps.
  virtual void manage_state(std::shared_ptr<AppState> state) = 0;
  virtual Result<void> register_url_schemes() = 0;
  virtual void listen_deep_links(std::function<void(const std::string& payload)> listener) = 0;
  virtual std::optional<std::string> normalize_url(std::string_view url) = 0;
  virtual Result<void> create_tray(const std::vector<TrayMenuItem>& items, std::string_view tooltip,
                                   bool menu_on_left_click, std::function<void(std::string_view id)> on_menu,
                                   std::function<void(const TrayIconEvent&)> on_icon,
                                   std::function<void(bool shown)> on_shown) = 0;
  virtual Result<void> create_notify_window(const NotifyWindowSpec& spec) = 0;
  virtual Result<void> make_click_through(std::string_view label) = 0;
};

// Part of setup that comes from other subsystems; tests substitute them.
struct SetupServices {
  std::function<Settings()> load_settings;
  std::function<std::shared_ptr<discord::PresenceSender>()> start_presence;
  std::function<void(std::string_view line)> write_error_line;  // standard error
  std::function<void(std::string_view line)> write_note;        // standard error; a failure is ignored
};

// Whether a tray host shows the icon, as the launcher's log says it (the run command reads it).
inline constexpr std::string_view kTrayShownNote = "tray: a tray host shows the icon";
inline constexpr std::string_view kTrayNotShownNote =
    "tray: no tray host shows the icon; closing the main window ends the launcher";

// How long a hidden start waits for a tray host to show the icon: a panel that starts after the
// launcher at a login, or a session bus still busy then.
inline constexpr std::chrono::milliseconds kTrayHostWait{30000};

// A hidden start hides the main window only where a tray host shows the icon, as closing it does:
// the window waits, not shown, until a host shows the icon (it stays hidden) or none has by
// kTrayHostWait and the tray has said so (it shows). A host that comes only later finds it shown.
// Later, whenever no host shows the icon any more, a window hidden to the tray shows again.
class HiddenStart {
 public:
  HiddenStart(StartupPlatform& app, bool wanted) : app_(app), phase_(wanted ? Phase::kSetup : Phase::kDecided) {}
  // Each word of the tray: whether a host shows the icon now.
  void tray_shown(bool shown);
  // The end of setup: the window is hidden now unless a host already shows the icon.
  void setup_done();
  // kTrayHostWait has passed since setup.
  void host_wait_over();

 private:
  enum class Phase { kSetup, kHiddenUntilAHostShows, kDecided };
  void show_for_good();

  StartupPlatform& app_;
  Phase phase_;
  std::optional<bool> said_during_setup_;
  bool heard_none_ = false;  // the tray's last word: no host shows the icon
  bool wait_over_ = false;
};
SetupServices default_setup_services();

// The registered AppState; its absence is a fatal stop.
void manage_app_state(std::shared_ptr<AppState> state);
AppState& managed_app_state();
std::shared_ptr<AppState> managed_app_state_if_any();

// The setup hook; the error of the step that failed.
Result<void> setup_app(StartupPlatform& app, const SetupServices& services);

// Handlers of the main window, the tray and second starts.
void show_main_window(StartupPlatform& app);
void handle_incoming_links(StartupPlatform& app, std::vector<std::string> args);
void on_deep_link_event(StartupPlatform& app, const std::string& payload);
void on_second_start(StartupPlatform& app, std::vector<std::string> args, bool link_taken);
void on_tray_menu_event(StartupPlatform& app, std::string_view id);
void on_tray_icon_event(StartupPlatform& app, const TrayIconEvent& event);
bool on_main_close_requested(StartupPlatform& app, AppState& state);  // true: cancelled and hidden
void on_main_destroyed(StartupPlatform& app);

// Runs `build` on a new thread with an 8 MiB stack and hands back its result; a thread that
// cannot be created is a fatal stop with "unable to create thread with 8MiB stack: {error}".
config::AppContext build_context_on_own_thread(std::function<config::AppContext()> build);
inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The heading and the button of the window that tells why a start failed.
inline constexpr std::string_view kStartFailedHeading = "Не удалось запустить Pelmoran";
inline constexpr std::string_view kStartFailedClose = "Закрыть";

// The message of a start that failed to the player (a window, where one can be shown) and to
// standard error, then the end with exit code 101.
[[noreturn]] void stop_start(StartupPlatform& app, std::string_view message);

// The start-up routine: context, application, setup, event loop. Returns the exit code. A failure
// to build the application or of setup stops the start (stop_start).
int run(StartupPlatform& app, std::function<config::AppContext()> build_context);

}  // namespace pelmoran::shell

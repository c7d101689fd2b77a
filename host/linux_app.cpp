#include "host/linux_app.h"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/fatal.h"
#include "host/asset_scheme.h"
#include "host/card_display.h"
#include "host/card_shape.h"
#include "host/desktop_entry.h"
#include "host/display_backend.h"
#include "host/page_scale.h"
#include "host/plugin_commands.h"
#include "host/popup_windows.h"
#include "host/process.h"
#include "host/render_mode.h"
#include "host/own_page.h"
#include "host/page_guard.h"
#include "host/web_memory.h"
#include "host/window_fit.h"
#include "ports/app_dirs.h"
#include "ports/session_bus.h"
#include "shell/commands/updater_commands.h"

namespace pelmoran::host {
namespace fs = std::filesystem;

namespace {

void run_on_main_thread(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

void set_background(GtkWidget* widget, const std::string& css_color) {
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: " + css_color + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

GdkPixbuf* pixbuf_of(const config::RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t(icon.width) * icon.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

constexpr char kConfigKey[] = "pelmoran-window-config";

// The usable part of the monitor a centred window opens on (the primary one), in logical pixels.
std::optional<LogicalSize> opening_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return LogicalSize{area.width, area.height};
}

WindowFit fit_to_screen(const config::WindowConfig& config) {
  return fit_main_window({config.width, config.height, config.min_width, config.min_height},
                         screen_text_scale(gdk_screen_get_default()), opening_work_area());
}

// The most the least size may be where the compositor fits the window (LogicalSize).
constexpr char kLeastCapKey[] = "pelmoran-least-cap";

void set_size_limits(GtkWindow* window, const config::WindowConfig& config, const WindowFit& fit) {
  GdkGeometry geometry{};
  int hints = 0;
  if (fit.min) {
    geometry.min_width = fit.min->width;
    geometry.min_height = fit.min->height;
    if (const auto* cap = static_cast<const LogicalSize*>(g_object_get_data(G_OBJECT(window), kLeastCapKey))) {
      geometry.min_width = std::min(geometry.min_width, cap->width);
      geometry.min_height = std::min(geometry.min_height, cap->height);
    }
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
}

// Set from the window's unmaximising until the toolkit has given it back its size from before.
constexpr char kRestoringKey[] = "pelmoran-restoring";

// Unmaximised, the window keeps within what the panels leave too (once its size is settled).
void keep_within_least_cap(GtkWidget* widget) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* window = GTK_WINDOW(data);
        const auto* cap = static_cast<const LogicalSize*>(g_object_get_data(G_OBJECT(window), kLeastCapKey));
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        if (cap && (width > cap->width || height > cap->height))
          gtk_window_resize(window, std::min(width, cap->width), std::min(height, cap->height));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
}

// The first size a compositor fits a maximised window to is what its panels leave: the least size
// never asks for more. Once unmaximised, the size the toolkit gives back is laid out after the state
// change, on a loaded desktop well after it: the first layout that exceeds that room is brought
// within it.
void learn_least_cap(GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  auto* cap = static_cast<LogicalSize*>(g_object_get_data(G_OBJECT(widget), kLeastCapKey));
  if (!gdk || !cap || allocation->width <= 1 || allocation->height <= 1) return;
  const GdkWindowState state = gdk_window_get_state(gdk);
  if (cap->width > 1) {
    const bool fitted = state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);
    if (!fitted && g_object_get_data(G_OBJECT(widget), kRestoringKey) &&
        (allocation->width > cap->width || allocation->height > cap->height)) {
      g_object_set_data(G_OBJECT(widget), kRestoringKey, nullptr);
      keep_within_least_cap(widget);
    }
    return;
  }
  if (!(state & GDK_WINDOW_STATE_MAXIMIZED)) return;
  cap->width = allocation->width;
  cap->height = allocation->height;
  const auto* config = static_cast<const config::WindowConfig*>(g_object_get_data(G_OBJECT(widget), kConfigKey));
  if (!config) return;
  const WindowFit fit = fit_to_screen(*config);
  set_size_limits(GTK_WINDOW(widget), *config, fit);
}

gboolean on_maximised_changed(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  const auto* cap = static_cast<const LogicalSize*>(g_object_get_data(G_OBJECT(widget), kLeastCapKey));
  if (!cap || cap->width <= 1 || !(event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
  const bool unmaximised = !(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED);
  GtkAllocation now{};
  gtk_widget_get_allocation(widget, &now);
  // A resize asked for before the toolkit has laid out the size it gives back is lost: it waits
  // for that layout unless it is already done.
  const bool restored = now.width > cap->width || now.height > cap->height;
  g_object_set_data(G_OBJECT(widget), kRestoringKey, GINT_TO_POINTER(unmaximised && !restored));
  if (unmaximised && restored) keep_within_least_cap(widget);
  return FALSE;
}

constexpr char kBaseWidthKey[] = "pelmoran-base-width";
constexpr char kFollowsCompositorKey[] = "pelmoran-follows-compositor";
constexpr char kBaseHeightKey[] = "pelmoran-base-height";

// A window of fixed content: `width` by `height` at text scale 1.
void size_to_text_scale(GtkWindow* window, int width, int height) {
  g_object_set_data(G_OBJECT(window), kBaseWidthKey, GINT_TO_POINTER(width));
  g_object_set_data(G_OBJECT(window), kBaseHeightKey, GINT_TO_POINTER(height));
  const double scale = screen_text_scale(gtk_widget_get_screen(GTK_WIDGET(window)));
  const int w = static_cast<int>(std::lround(width * scale));
  const int h = static_cast<int>(std::lround(height * scale));
  gtk_widget_set_size_request(GTK_WIDGET(window), w, h);
  gtk_window_resize(window, w, h);
}

}  // namespace

LinuxApp::LinuxApp(std::vector<std::string> args) : args_(std::move(args)) {}

LinuxApp::~LinuxApp() { shutdown(); }

void LinuxApp::shutdown() {
  shell::set_updater(nullptr, nullptr);  // a running download emits nothing more into the bridge
  instance_.reset();
}

Result<void> LinuxApp::build(config::AppContext context, Handlers handlers) {
  context_ = std::move(context);
  handlers_ = std::move(handlers);

  // Plugins, in this order. Single instance first: a second start ends here, before any window.
  // One per profile, whichever runtime folder this start sees; where the profile cannot be
  // written (a lock a start as root left, a read-only folder), one per runtime folder.
  auto profile_lock = profile_lock_file();
  auto dir = instance_dir();
  if (!dir) return err(Error::other("single instance: " + dir.error().text()));
  runtime_dir_ = std::move(dir).value();
  StartMessage self{args_, current_dir(), activation_token_from_environment()};
  auto instance = SingleInstance::acquire(
      {profile_lock ? profile_lock.value() : fs::path(), runtime_dir_}, config::kIdentifier, self,
      [this](StartMessage message) {
        run_on_main_thread([this, m = std::move(message)]() mutable { on_second_start(std::move(m)); });
      });
  if (!instance) return err(Error::other("single instance: " + instance.error().text()));
  if (std::holds_alternative<SingleInstance::HandedOff>(instance.value())) {
    std::fflush(nullptr);
    std::exit(0);
  }
  instance_ = std::move(std::get<std::unique_ptr<SingleInstance>>(instance.value()));
  if (!instance_->without_profile_lock().empty()) {
    const std::string why = profile_lock ? instance_->without_profile_lock() : profile_lock.error().text();
    g_printerr("single instance: the profile's lock cannot be had (%s): the lock of the runtime folder %s alone\n",
               why.c_str(), runtime_dir_.c_str());
  }

  // Deep link: the first start's own link is kept as the current link and told to nobody.
  std::vector<std::string> schemes(context_.plugins.deep_link.desktop_schemes.begin(),
                                   context_.plugins.deep_link.desktop_schemes.end());
  deep_links_ = std::make_unique<DeepLinks>(std::move(schemes));
  deep_links_->init(args_);
  // Opener: the page script is the bridge's; navigation leaving our pages is refused per view.
  // Dialog: WebKit shows alert and confirm as native dialogs already.
  // Process: a restart runs this program again with this command line.
  own_program_path();
  remember_command_line(args_);
  // Updater: built from the configuration's endpoint and key below, once the bridge exists to
  // carry its download events.
  // Autostart: kAutostartArgs ("--minimized").

  // Before the toolkit and the web view connect to it: a bus that never answers must not hold them.
  ports::settle_session_bus();
  g_set_prgname("pelmoran-launcher");
  g_set_application_name(std::string(config::kProductName).c_str());
  if (!open_toolkit_display()) return err(Error::other("cannot open the display"));
  if (!context_.assets) return err(Error::other("no embedded assets"));

  auto local = ports::local_app_dir();
  const char* cache_home = g_get_user_cache_dir();
  std::string data_dir = local ? (*local / "webview").string() : std::string();
  std::string cache_dir = cache_home ? (fs::path(cache_home) / config::kIdentifier / "webview").string() : "";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
                                      "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = new_web_memory_pressure();
  web_context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  register_asset_scheme(web_context_, config::kAssetScheme, *context_.assets);
  // Every view keeps to its page of ours; the top frame's rules are compiled into the cache.
  const fs::path cache_base = cache_home ? cache_home : g_get_tmp_dir();
  std::vector<std::string> pages;
  for (const auto& window : context_.windows) pages.push_back(own_page_address(window.url));
  pages.push_back(own_page_address(shell::NotifyWindowSpec{}.page));
  page_guard_ = std::make_unique<PageGuard>(std::move(pages), config::kFrameOrigins,
                                            (cache_base / config::kIdentifier / "content-filters").string());

  bridge_ = std::make_unique<PageBridge>(*this);
  shell::set_updater(shell::build_updater(context_.plugins.updater, context_.package.version, own_program_path()),
                     &bridge_->host());
  for (const auto& window : context_.windows) {
    if (window.create) create_main_window(window);
  }
  return {};
}

WebKitWebView* LinuxApp::new_view(bool transparent, GdkScreen* screen, WebKitWebView* related) {
  WebKitSettings* settings = new_view_settings(screen);
  webkit_settings_set_enable_javascript(settings, TRUE);
  WebKitWebView* view = nullptr;
  if (related) {
    // Same web process as `related`, but a content manager of its own: the bridge tells the
    // pages apart by their content managers.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                        "user-content-manager", content, nullptr));
    g_object_unref(content);
  } else {
    view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings, nullptr));
  }
  g_object_unref(settings);
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  page_guard_->guard(view);
  return view;
}

void LinuxApp::load_page(WebKitWebView* view, std::string_view page) {
  page_guard_->load(view, own_page_address(page));
}

void LinuxApp::load_page_after(WebKitWebView* first, WebKitWebView* view, std::string_view page) {
  if (!first || !(webkit_web_view_is_loading(first) || page_guard_->load_waits(first))) return load_page(view, page);
  // Both pages share one web process: the main page gets it to itself until it has loaded.
  struct Pending {
    LinuxApp* app;
    WebKitWebView* view;
    std::string page;
    gulong handler = 0;
  };
  auto* pending = new Pending{this, WEBKIT_WEB_VIEW(g_object_ref(view)), std::string(page)};
  pending->handler = g_signal_connect_data(
      first, "load-changed", G_CALLBACK(+[](WebKitWebView* first_view, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        auto* p = static_cast<Pending*>(data);
        p->app->load_page(p->view, p->page);
        g_signal_handler_disconnect(first_view, p->handler);  // frees `p`
      }),
      pending,
      [](gpointer data, GClosure*) {
        auto* p = static_cast<Pending*>(data);
        g_object_unref(p->view);
        delete p;
      },
      GConnectFlags(0));
}

void LinuxApp::create_main_window(const config::WindowConfig& config) {
  std::string label(config.label);
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_role(window, label.c_str());
  const WindowFit fit = fit_to_screen(config);
  gtk_window_set_default_size(window, fit.size.width, fit.size.height);
  // A Wayland compositor tells no window what its panels take: one that may reach under them is
  // maximised, and its least size waits for the size the compositor fits it to.
  const bool fitted_by_compositor = !on_x11_display() && may_reach_under_panels(fit.size, opening_work_area());
  if (fitted_by_compositor) {
    g_object_set_data_full(G_OBJECT(window), kLeastCapKey, new LogicalSize{1, 1},
                           [](gpointer p) { delete static_cast<LogicalSize*>(p); });
  }
  set_size_limits(window, config, fit);
  // A desktop's text size changed later: the page grows with it, so does the least size.
  g_signal_connect_object(
      gtk_widget_get_screen(widget), "notify::resolution", G_CALLBACK(+[](GdkScreen*, GParamSpec*, gpointer data) {
        auto* w = GTK_WINDOW(data);
        const auto* c = static_cast<const config::WindowConfig*>(g_object_get_data(G_OBJECT(w), kConfigKey));
        if (c) set_size_limits(w, *c, fit_to_screen(*c));
      }),
      window, GConnectFlags(0));
  g_object_set_data(G_OBJECT(window), kConfigKey, const_cast<config::WindowConfig*>(&config));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus);
  if (context_.default_window_icon) {
    if (GdkPixbuf* icon = pixbuf_of(*context_.default_window_icon)) {
      gtk_window_set_icon(window, icon);
      g_object_unref(icon);
    }
  }

  WebKitWebView* view = new_view(config.transparent, gtk_widget_get_screen(widget));
  keep_page_at_window_scale(view, fit.most_text_scale, config.min_width.value_or(0), config.min_height.value_or(0));
  if (config.background_color && !config.transparent) {
    const auto& c = *config.background_color;
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
    char css[16];
    std::snprintf(css, sizeof css, "#%02X%02X%02X", c.r, c.g, c.b);
    set_background(widget, css);
  }
  if (config.devtools) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), *config.devtools);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  windows_[label] = Window{window, view};

  if (label == shell::kMainLabel) {
    g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* app = static_cast<LinuxApp*>(self);
                       return app->handlers_.on_main_close_requested && app->handlers_.on_main_close_requested();
                     }),
                     this);
  }
  watch_destroy(widget, label);

  bridge_->attach(view, window, label, own_page_address(config.url));
  load_page(view, config.url);
  gtk_widget_show(GTK_WIDGET(view));
  if (config.maximized || fitted_by_compositor) gtk_window_maximize(window);
  if (fitted_by_compositor) {
    g_signal_connect(widget, "size-allocate", G_CALLBACK(learn_least_cap), nullptr);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_maximised_changed), nullptr);
  }
  // The window exists from now on but is mapped only once setup has run: a hidden start decides
  // there whether it stays hidden, and a window mapped only to be hidden again flashes on screen.
  gtk_widget_realize(widget);
  if (config.visible) shown_after_setup_[label] = config.focus;
}

void LinuxApp::show_after_setup() {
  auto pending = std::move(shown_after_setup_);
  shown_after_setup_.clear();
  for (const auto& [label, focus] : pending) {
    auto* w = window(label);
    if (!w) continue;
    gtk_widget_show(GTK_WIDGET(w));
    if (focus) gtk_window_present(w);
  }
}

void LinuxApp::show_start_failure(std::string_view message) {
  // The failure may come before the toolkit has its display (the single instance is first).
  if (!gdk_display_get_default() && !open_toolkit_display()) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             std::string(shell::kStartFailedHeading).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(shell::kStartFailedClose).c_str(), GTK_RESPONSE_CLOSE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", std::string(message).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(config::kProductName).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void LinuxApp::after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

int LinuxApp::run_event_loop(std::function<Result<void>()> setup) {
  if (auto set_up = setup(); !set_up) fatal_stop("Failed to setup app: " + set_up.error().text());
  show_after_setup();
  gtk_main();
  return exit_code_;
}

void LinuxApp::on_second_start(StartMessage message) {
  bool taken = deep_links_->on_second_start(message.args);
  // The second start's leave to raise a window, for the focus its handler gives.
  activation_token_ = std::move(message.activation_token);
  if (handlers_.on_second_start) handlers_.on_second_start(std::move(message.args), std::move(message.cwd), taken);
  activation_token_.clear();
}

struct LinuxApp::DestroyWatch {
  LinuxApp* app;
  std::string label;
};

void LinuxApp::on_window_destroyed(GtkWidget*, gpointer data) {
  auto* watch = static_cast<DestroyWatch*>(data);
  LinuxApp* app = watch->app;
  app->windows_.erase(watch->label);
  if (watch->label == shell::kMainLabel && app->handlers_.on_main_destroyed) app->handlers_.on_main_destroyed();
}

void LinuxApp::watch_destroy(GtkWidget* widget, const std::string& label) {
  g_signal_connect_data(
      widget, "destroy", G_CALLBACK(on_window_destroyed), new DestroyWatch{this, label},
      [](gpointer d, GClosure*) { delete static_cast<DestroyWatch*>(d); }, GConnectFlags(0));
}

GtkWindow* LinuxApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

bool LinuxApp::has_window(std::string_view label) { return window(label) != nullptr; }

void LinuxApp::unminimize(std::string_view label) {
  if (auto* w = window(label)) gtk_window_deiconify(w);
}

void LinuxApp::show(std::string_view label) {
  if (auto pending = shown_after_setup_.find(label); pending != shown_after_setup_.end()) {
    shown_after_setup_.erase(pending);
  }
  if (auto* w = window(label)) gtk_widget_show(GTK_WIDGET(w));
}

void LinuxApp::focus(std::string_view label) {
  auto* w = window(label);
  if (!w) return;
  // A compositor raises a window only for a request that carries an activation token (or, on
  // X11, a startup id with a recent time): a second start's is used once.
  if (!activation_token_.empty()) {
    // On Wayland the toolkit activates a window with the token its display holds.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
      gdk_wayland_display_set_startup_notification_id(display, activation_token_.c_str());
    } else {
      gtk_window_set_startup_id(w, activation_token_.c_str());
    }
  }
  activation_token_.clear();
  gtk_window_present(w);
}

void LinuxApp::hide(std::string_view label) {
  if (auto pending = shown_after_setup_.find(label); pending != shown_after_setup_.end()) {
    shown_after_setup_.erase(pending);  // never mapped
  }
  if (auto* w = window(label)) gtk_widget_hide(GTK_WIDGET(w));
}

void LinuxApp::exit(int code) {
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

shell::ShellHost& LinuxApp::host() { return bridge_->host(); }

void LinuxApp::manage_state(std::shared_ptr<shell::AppState> state) {
  shell::manage_app_state(std::move(state));  // the dispatcher reads it from the registry
}

Result<void> LinuxApp::register_url_schemes() {
  if (!deep_links_ || deep_links_->schemes().empty()) return {};
  fs::path program = own_program_path();
  if (program.empty()) return err(Error::other("cannot resolve the program path"));
  return register_scheme_handlers(program, deep_links_->schemes());
}

void LinuxApp::listen_deep_links(std::function<void(const std::string&)> listener) {
  deep_links_->listen(std::move(listener));
}

std::optional<std::string> LinuxApp::normalize_url(std::string_view url) { return host::normalize_url(url); }

Result<void> LinuxApp::create_tray(const std::vector<shell::TrayMenuItem>& items, std::string_view tooltip,
                                   bool menu_on_left_click, std::function<void(std::string_view)> on_menu,
                                   std::function<void(const shell::TrayIconEvent&)> on_icon,
                                   std::function<void(bool shown)> on_shown) {
  if (!context_.default_window_icon) fatal_stop("icon");
  Tray::Spec spec{std::string(config::kIdentifier),
                  *context_.default_window_icon,
                  runtime_dir_ / (std::string(config::kIdentifier) + "-tray"),
                  items,
                  std::string(tooltip),
                  menu_on_left_click};
  auto tray = Tray::create(std::move(spec), std::move(on_menu), std::move(on_icon), std::move(on_shown));
  if (!tray) return err(std::move(tray).error());
  tray_ = std::move(tray).value();
  return {};
}

Result<void> LinuxApp::create_notify_window(const shell::NotifyWindowSpec& spec) {
  if (!context_.assets->get("/" + spec.page)) return err(Error::other("asset not found: " + spec.page));
  if (has_window(spec.label) || notify_pending_) {
    return err(Error::other("a window labelled " + spec.label + " already exists"));
  }
  notify_spec_ = spec;
  if (on_x11_display()) {
    build_notify_window(spec, gdk_display_get_default());
    return {};
  }
  // A Wayland compositor gives each window it shows the keyboard and puts it where it likes: the
  // notification window lives on the X server beside it, if there is one, once that answers.
  // Without one there is no notification window, and the page's badges and the tray tell the
  // player instead.
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) return err(Error::other("no X display: a Wayland window would take the player's focus"));
  open_card_display_for_notify(x);
  return {};
}

void LinuxApp::open_card_display_for_notify(const std::string& name) {
  notify_pending_ = true;
  open_card_display(name, x_answer_bound(true),
                    {[this](GdkDisplay* display) {
                       notify_pending_ = false;
                       build_notify_window(*notify_spec_, display);
                     },
                     [this](GdkDisplay*) {
                       notify_pending_ = false;
                       ask_again_for_cards_ = true;  // a compositor restarts Xwayland when it is asked for
                       notify_cards_.page_gone();    // shown in the window that comes next
                       if (GtkWindow* w = window(shell::kNotifyLabel)) gtk_widget_destroy(GTK_WIDGET(w));
                     },
                     [this](bool silent) {
                       notify_pending_ = false;
                       if (silent) ask_again_for_cards_ = false;  // each ask would hold a thread
                       notify_cards_.drop_held();                 // no window comes for them
                     }});
}

void LinuxApp::ask_again_for_notify_window() {
  if (!ask_again_for_cards_ || notify_pending_ || has_window(shell::kNotifyLabel)) return;
  const char* x = std::getenv("DISPLAY");
  if (x && *x) open_card_display_for_notify(x);
}

void LinuxApp::build_notify_window(const shell::NotifyWindowSpec& spec, GdkDisplay* display) {
  // A window manager wraps each window it manages in a frame of its own, which does not take
  // over the empty input shape and so swallows the clicks: the notification window is one the
  // manager leaves alone (override-redirect), raised by us when it is shown.
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_POPUP);
  auto* window = GTK_WINDOW(widget);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  gtk_window_set_screen(window, screen);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_role(window, spec.label.c_str());
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  // Its page is zoomed by the text scale: the window grows with it, or the cards are cut.
  size_to_text_scale(window, spec.width, spec.height);
  g_signal_connect_object(screen, "notify::resolution", G_CALLBACK(+[](GdkScreen*, GParamSpec*, gpointer data) {
                            auto* w = GTK_WINDOW(data);
                            size_to_text_scale(w, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kBaseWidthKey)),
                                               GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kBaseHeightKey)));
                          }),
                          window, GConnectFlags(0));
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
  set_background(widget, "transparent");

  // The notification page shares the main page's web process: one process less to hold.
  auto main = windows_.find(shell::kMainLabel);
  WebKitWebView* view = new_view(true, screen, main == windows_.end() ? nullptr : main->second.view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  keep_page_at_window_scale(view);  // by its own screen's resolution, once it is on that screen
  windows_[spec.label] = Window{window, view};
  watch_destroy(widget, spec.label);

  bridge_->attach(view, window, spec.label, own_page_address(spec.page));
  follow_card_shape(window, view, [this, window](std::size_t held) {
    if (this->window(shell::kNotifyLabel) == window) notify_cards_.page_holds(held);
  });
  // A page loaded anew (after a crash of its web process) hears no card until it listens.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<LinuxApp*>(self)->notify_cards_.page_gone();
                   }),
                   this);
  load_page_after(main == windows_.end() ? nullptr : main->second.view, view, spec.page);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(widget);  // an X window exists from now on, unmapped until a popup
  if (click_through_wanted_) keep_click_through(window);
  notify_rendered_here_ = !gdk_screen_is_composited(screen);
  if (!g_object_get_data(G_OBJECT(screen), kFollowsCompositorKey)) {
    g_object_set_data(G_OBJECT(screen), kFollowsCompositorKey, GINT_TO_POINTER(1));
    g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen* changed, gpointer self) {
                       static_cast<LinuxApp*>(self)->on_compositor_changed(changed);
                     }),
                     this);
  }
}

// How the page renders is fixed for a view's life (render_mode.h): a compositing manager that
// comes or goes gets a notification window made anew for it. The cards it showed are shown there
// once its page listens.
void LinuxApp::on_compositor_changed(GdkScreen* screen) {
  GtkWindow* old = window(shell::kNotifyLabel);
  if (!old || !notify_spec_ || gtk_widget_get_screen(GTK_WIDGET(old)) != screen) return;
  if (notify_rendered_here_ == !gdk_screen_is_composited(screen)) return;
  GdkDisplay* display = gdk_screen_get_display(screen);
  notify_cards_.page_gone();
  gtk_widget_destroy(GTK_WIDGET(old));
  build_notify_window(*notify_spec_, display);
}

Result<void> LinuxApp::make_click_through(std::string_view label) {
  if (label == shell::kNotifyLabel) click_through_wanted_ = true;  // for a window made anew too
  if (label == shell::kNotifyLabel && notify_pending_) return {};  // an X11 window: input shapes are there
  GtkWindow* w = window(label);
  if (!w) return err(Error::other("no window labelled " + std::string(label)));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk) return err(Error::other("window not realized"));
  if (!gdk_display_supports_input_shapes(gdk_window_get_display(gdk))) {
    return err(Error::other("the display does not support input shapes"));
  }
  keep_click_through(w);
  return {};
}

}  // namespace pelmoran::host

/*
 * Turns start-up input into window and event actions. Deep-link arguments, whether from a second
 * start or from the deep-link event's JSON array, are emitted one at a time to the host as
 * "deep-link" events, and then the main window is unminimised, shown and focused if it exists.
 * Tray menu and icon clicks bring the window back or exit the process. A close request on the main
 * window hides it only when a tray host shows the icon and the settings ask for it, and destroying
 * the main window exits.
 */
#include <nlohmann/json.hpp>

#include "shell/startup.h"

namespace pelmoran::shell {

bool is_deep_link(std::string_view arg) { return arg.starts_with(kLinkPrefix); }

bool start_hidden(const Settings& settings, const std::vector<std::string>& args) {
  if (settings.start_minimized) return true;
  for (const auto& a : args) {
    if (a == kMinimizedArg) return true;
  }
  return false;
}

void show_main_window(StartupPlatform& app) {
  if (!app.has_window(kMainLabel)) return;
  app.unminimize(kMainLabel);
  app.show(kMainLabel);
  app.focus(kMainLabel);
}

void handle_incoming_links(StartupPlatform& app, std::vector<std::string> args) {
  for (auto& a : args) {
    if (is_deep_link(a)) app.host().emit("deep-link", nlohmann::json(std::move(a)));
  }
  show_main_window(app);
}

void on_deep_link_event(StartupPlatform& app, const std::string& payload) {
  // Parsing without exceptions marks bad JSON as discarded. One non-string item, or one link that
  // normalize_url refuses, drops the whole batch, so nothing is emitted and the window is not
  // shown.
  auto value = nlohmann::json::parse(payload, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return;
  std::vector<std::string> links;
  for (const auto& item : value) {
    if (!item.is_string()) return;
    auto link = app.normalize_url(item.get<std::string>());
    if (!link) return;
    links.push_back(std::move(*link));
  }
  handle_incoming_links(app, std::move(links));
}

void on_second_start(StartupPlatform& app, std::vector<std::string> args, bool link_taken) {
  // The deep-link facility has already emitted the one link (normalised); hand over the rest so
  // that the page sees each link once.
  if (link_taken && args.size() == 2) args.pop_back();
  handle_incoming_links(app, std::move(args));
}

void on_tray_menu_event(StartupPlatform& app, std::string_view id) {
  if (id == "open")
    show_main_window(app);
  else if (id == "quit")
    app.exit(0);
}

void on_tray_icon_event(StartupPlatform& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::kClick && event.button == TrayIconEvent::Button::kLeft &&
      event.state == TrayIconEvent::State::kUp) {
    show_main_window(app);
  }
}

bool on_main_close_requested(StartupPlatform& app, AppState& state) {
  if (!state.tray) return false;
  bool close_to_tray = state.settings.with([](const Settings& s) { return s.close_to_tray; });
  if (!close_to_tray) return false;
  app.hide(kMainLabel);
  return true;
}

void on_main_destroyed(StartupPlatform& app) { app.exit(0); }

}  // namespace pelmoran::shell

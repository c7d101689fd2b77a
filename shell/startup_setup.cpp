/*
 * Builds the launcher's start-up. default_setup_services supplies settings loading, the presence
 * thread and two stderr writers. setup_app uses them to fill the shared AppState, register URL
 * schemes and deep-link listening, and create the tray and the notification window. A HiddenStart,
 * shared by the tray-host timer and the tray's shown callback, decides when a hidden main window
 * comes back. setup_done is called last, after the tray exists, so any tray answer heard during
 * setup has already been recorded.
 */
#include <cstdio>
#include <system_error>

#include "base/fatal.h"
#include "core/http_client.h"
#include "discord/presence.h"
#include "games/running_games.h"
#include "shell/commands/game_commands.h"
#include "shell/startup.h"

namespace pelmoran::shell {

SetupServices default_setup_services() {
  SetupServices services;
  services.load_settings = [] { return load_settings(); };
  services.start_presence = [] {
    try {
      return discord::start_discord_thread();
    } catch (const std::system_error&) {
      fatal_stop("failed to spawn thread");
    }
  };
  services.write_note = [](std::string_view line) {
    std::string text(line);
    text += '\n';
    (void)!std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  services.write_error_line = [](std::string_view line) {
    std::string text(line);
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0) {
      fatal_stop("failed printing to stderr");
    }
  };
  return services;
}

Result<void> setup_app(StartupPlatform& app, const SetupServices& services) {
  Settings settings = services.load_settings();

  auto presence = services.start_presence();
  // The presence thread starts even when the setting is off; only the status message depends on
  // the setting, and a null presence sends nothing.
  if (settings.discord_rpc && presence) {
    presence->send(discord::PresenceCommand::set("В лаунчере", "Pelmoran", true));
  }

  auto hidden = std::make_shared<HiddenStart>(app, start_hidden(settings, app.args()));
  app.after(kTrayHostWait, [hidden] { hidden->host_wait_over(); });

  auto state = std::make_shared<AppState>();
  state->discord = std::move(presence);
  state->running = std::make_shared<games::RunningGames>();
  state->client = core::build_http_client("PelmoranLauncher/1.0.0");
  state->settings.replace(std::move(settings));
  state->tray = false;  // until a tray host shows the icon
  state->version = config::format_version(app.context().package.version);
  app.manage_state(state);
  take_over_games_still_running(*state, app.host());

  // A scheme that cannot be registered only costs the browser sign-in; start-up goes on.
  (void)app.register_url_schemes();
  app.listen_deep_links([&app](const std::string& payload) { on_deep_link_event(app, payload); });

  if (!app.context().default_window_icon) fatal_stop("icon");
  std::vector<TrayMenuItem> items{{"open", "Открыть Pelmoran"}, {"quit", "Выход"}};
  if (auto tray = app.create_tray(
          items, "Pelmoran", false, [&app](std::string_view id) { on_tray_menu_event(app, id); },
          [&app](const TrayIconEvent& event) { on_tray_icon_event(app, event); },
          [state, hidden, note = services.write_note](bool shown) {
            // The tray flag stays false until the tray reports the icon shown, and
            // on_main_close_requested reads it to decide whether closing hides the window.
            state->tray = shown;
            if (note) note(shown ? kTrayShownNote : kTrayNotShownNote);
            hidden->tray_shown(shown);
          });
      !tray) {
    return tray;
  }

  if (auto created = app.create_notify_window(NotifyWindowSpec{}); !created) {
    services.write_error_line("notification window: " + created.error().text());
  } else if (auto click_through = app.make_click_through(kNotifyLabel); !click_through) {
    services.write_error_line("notification window: " + click_through.error().text());
  }

  hidden->setup_done();
  return {};
}

}  // namespace pelmoran::shell

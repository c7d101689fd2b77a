/*
 * Implements the page's game commands on top of the games library. launcher_services builds a
 * LauncherServices view whose lambdas capture the AppState by reference, so a view must not
 * outlive its state; each body builds its own from the state it read. Bodies read their inputs
 * through inputs(...).then, which answers the first missing one, and reject failures of the games
 * functions with the AppError object through from_with_error_object. open_game_dir answers later,
 * once a shared FolderOpenings reports.
 */
#include "shell/commands/game_commands.h"

#include "games/folder_commands.h"
#include "games/launch.h"
#include "games/still_running.h"
#include "games/stop.h"
#include "games/watcher.h"
#include "shell/commands/sdk_commands.h"
#include "shell/library_paths.h"

namespace pelmoran::shell {

games::LauncherServices launcher_services(AppState& state) {
  games::LauncherServices launcher;
  // The folder is looked up on each call, so the view sees the slug's folder as the state resolves
  // it then.
  launcher.game_dir = [&state](std::string_view slug) { return game_dir_for_slug(state, slug); };
  // The handle is copied, so the launcher and AppState refer to the same running set.
  launcher.running = state.running;
  launcher.installs = &state.installs;
  launcher.presence = state.discord;
  // Read under the settings' lock each time the launcher asks, so a later settings change reaches
  // launches made through this view.
  launcher.discord_rpc = [&state] { return state.settings.with([](Settings& s) { return s.discord_rpc; }); };
  return launcher;
}

void take_over_games_still_running(AppState& state, ShellHost& host) {
  (void)games::take_over_running_games(launcher_services(state), host);
}

CommandResult launch_game_command(CommandCall& call) {
  // The game's watcher reports its end through the host for as long as the game runs.
  return inputs(call.args().record("args", games::launch_args_from_json), call.state(), call.host())
      .then([](const games::LaunchArgs& args, AppState& state, ShellHost& host) {
        games::LaunchOptions options;
        options.place_sdk = place_sdk_for_launch;
        return CommandResult::from_with_error_object(games::launch_game(launcher_services(state), host, args, options));
      });
}

CommandResult stop_game_command(CommandCall& call) {
  return inputs(call.state(), call.args().text("slug")).then([](AppState& state, const std::string& slug) {
    return CommandResult::from_with_error_object(games::stop_game(state.running, slug));
  });
}

CommandResult running_games_command(CommandCall& call) {
  return inputs(call.state()).then([](AppState& state) {
    // The running list has no failure case, so it is answered as a plain success.
    return CommandResult::success(games::running_games(*state.running));
  });
}

namespace {

// One opener at a time for each game folder, whichever window asks.
games::FolderOpenings& folder_openings() {
  // A function-local static keeps one FolderOpenings for all calls and windows, built on first
  // use.
  static games::FolderOpenings openings;
  return openings;
}

}  // namespace

CommandResult open_game_dir_command(CommandCall& call) {
  return inputs(call.state(), call.args().text("slug")).then([&call](AppState& state, const std::string& slug) {
    // Answered with the opener's verdict, from wherever it comes; no thread waits for it.
    folder_openings().open_game_dir(launcher_services(state), slug,
                                    [later = call.answer_later()](games::CommandAnswer answer) {
                                      later(CommandResult::from_with_error_object(std::move(answer)));
                                    });
    // The LaterAnswer was taken above, so the dispatcher gives nothing now and the opener's
    // verdict becomes the call's only answer.
    return CommandResult::answered_later();
  });
}

CommandResult uninstall_game_command(CommandCall& call) {
  return inputs(call.state(), call.args().text("slug")).then([](AppState& state, const std::string& slug) {
    return CommandResult::from_with_error_object(games::uninstall_game(launcher_services(state), slug));
  });
}

}  // namespace pelmoran::shell

#include "shell/commands/game_commands.h"

#include "games/folder_commands.h"
#include "games/launch.h"
#include "games/still_running.h"
#include "games/stop.h"
#include "games/watcher.h"
#include "shell/commands/sdk_commands.h"
#include "shell/library_paths.h"

namespace pelmoran::shell {
namespace {

// The game commands reject with the tagged AppError object.
CommandResult answer(const games::CommandAnswer& result) {
  if (result.ok()) return CommandResult::success(result.value());
  return CommandResult::tagged(result.error());
}

// Reads `slug` after the shared state, as the slug commands do, and runs `body` with both.
template <class Body>
CommandResult with_state_and_slug(CommandCall& call, Body&& body) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  auto slug = call.args().text("slug");
  if (!slug) return CommandResult::failure(slug.error());
  return body(**state, *slug);
}

}  // namespace

games::GameLibrary game_library(AppState& state) {
  games::GameLibrary library;
  library.game_dir = [&state](std::string_view slug) { return game_dir_for_slug(state, slug); };
  library.running = state.running;
  library.installs = &state.installs;
  library.presence = state.discord;
  library.discord_rpc = [&state] { return state.settings.with([](Settings& s) { return s.discord_rpc; }); };
  return library;
}

void take_over_games_still_running(AppState& state, ShellHost& host) {
  (void)games::take_over_running_games(game_library(state), host);
}

CommandResult launch_game_command(CommandCall& call) {
  auto args = call.args().record("args", games::launch_args_from_json);
  if (!args) return CommandResult::failure(args.error());
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  // The game's watcher reports its end through the host for as long as the game runs.
  if (!call.services().host) return call.not_available();
  games::LaunchOptions options;
  options.place_sdk = place_sdk_for_launch;
  return answer(games::launch_game(game_library(**state), *call.services().host, *args, options));
}

CommandResult stop_game_command(CommandCall& call) {
  return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
    return answer(games::stop_game(state.running, slug));
  });
}

CommandResult running_games_command(CommandCall& call) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  return CommandResult::success(games::running_games(*(*state)->running));
}

CommandResult open_game_dir_command(CommandCall& call) {
  return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
    return answer(games::open_game_dir(game_library(state), slug));
  });
}

CommandResult uninstall_game_command(CommandCall& call) {
  return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
    return answer(games::uninstall_game(game_library(state), slug));
  });
}

}  // namespace pelmoran::shell

#include "shell/commands/game_commands.h"

#include "games/folder_commands.h"
#include "games/launch.h"
#include "games/stop.h"
#include "games/watcher.h"
#include "shell/commands/install_game.h"
#include "shell/commands/sdk_commands.h"

namespace pelmoran::shell {
namespace {

CommandResult answer(const games::CommandAnswer& result) {
  if (result.ok()) return CommandResult::success(result.value());
  return CommandResult::failure(result.error());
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
  library.game_dir = [&state](std::string_view slug) -> Result<std::filesystem::path, AppError> {
    auto dir = game_dir_for_slug(state, slug);
    if (auto* error = std::get_if<AppError>(&dir)) return err(std::move(*error));
    return std::get<std::filesystem::path>(std::move(dir));
  };
  library.running = state.running;
  library.installs = &state.installs;
  library.presence = state.discord;
  library.discord_rpc = [&state] { return state.settings.with([](Settings& s) { return s.discord_rpc; }); };
  return library;
}

void add_game_commands(CommandBodies& bodies, ShellHost& host) {
  bodies.launch_game = [&host](CommandCall& call) -> CommandResult {
    auto args = call.args().record("args", games::launch_args_from_json);
    if (!args) return CommandResult::failure(args.error());
    auto state = call.state();
    if (!state) return CommandResult::failure(state.error());
    games::LaunchOptions options;
    options.place_sdk = place_sdk_for_launch;
    return answer(games::launch_game(game_library(**state), host, *args, options));
  };
  bodies.stop_game = [](CommandCall& call) {
    return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
      return answer(games::stop_game(state.running, slug));
    });
  };
  bodies.running_games = [](CommandCall& call) -> CommandResult {
    auto state = call.state();
    if (!state) return CommandResult::failure(state.error());
    const auto& running = (*state)->running;
    return CommandResult::success(running ? games::running_games(*running) : nlohmann::json::array());
  };
  bodies.open_game_dir = [](CommandCall& call) {
    return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
      return answer(games::open_game_dir(game_library(state), slug));
    });
  };
  bodies.uninstall_game = [](CommandCall& call) {
    return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
      return answer(games::uninstall_game(game_library(state), slug));
    });
  };
  bodies.install_game = [&host](CommandCall& call) { return install_game_command(call, host); };
  bodies.sync_sdk_runtime = sync_sdk_runtime_command;
}

}  // namespace pelmoran::shell

/*
 * Fills a CommandBodies table with lambdas for the game, install and SDK runtime commands. Each
 * body reads what it needs from the call and, as soon as one read fails, returns that failure as a
 * plain text. Otherwise it hands the values to the games functions, and answer() turns their
 * CommandAnswer into a success value or an AppError rejection. launch_game and install_game
 * capture `host` by reference, so `host` must outlive the table.
 */
#include "shell/command_bodies.h"

#include "core/install_command.h"
#include "games/folder_commands.h"
#include "games/launch.h"
#include "games/stop.h"
#include "games/watcher.h"
#include "sdk_runtime/sdk_placement.h"
#include "sdk_runtime/sdk_runtime.h"

namespace pelmoran::shell {
namespace {

CommandResult answer(const games::CommandAnswer& result) {
  // A success carries the games function's value unchanged.
  if (result.ok()) return CommandResult::success(result.value());
  // A failure rejects with the AppError object from app_error_to_value, not with the plain text
  // that CommandResult::failure would give.
  return CommandResult(false, nlohmann::ordered_json(app_error_to_value(result.error())));
}

// Reads `slug` after the shared state, as the slug commands do, and runs `body` with both.
template <class Body>
CommandResult with_state_and_slug(CommandCall& call, Body&& body) {
  // State is read before slug, so a call that lacks both reports the missing state.
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  auto slug = call.args().text("slug");
  if (!slug) return CommandResult::failure(slug.error());
  return body(**state, *slug);
}

}  // namespace

void add_game_commands(CommandBodies& bodies, ShellHost& host) {
  bodies.launch_game = [&host](CommandCall& call) -> CommandResult {
    // Here the arguments are read before the state, unlike the slug commands, so a call that lacks
    // both reports the argument error.
    auto args = call.args().record("args", games::launch_args_from_json);
    if (!args) return CommandResult::failure(args.error());
    auto state = call.state();
    if (!state) return CommandResult::failure(state.error());
    games::LaunchOptions options;
    // The launch gets the SDK placed through sdk_runtime's placement function.
    options.place_sdk = sdk_runtime::place_sdk_for_launch;
    return answer(games::launch_game(**state, host, *args, options));
  };
  bodies.stop_game = [](CommandCall& call) {
    return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
      return answer(games::stop_game(state, slug));
    });
  };
  bodies.running_games = [](CommandCall& call) -> CommandResult {
    auto state = call.state();
    if (!state) return CommandResult::failure(state.error());
    return CommandResult::success(games::running_games(**state));
  };
  bodies.open_game_dir = [](CommandCall& call) {
    return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
      return answer(games::open_game_dir(state, slug));
    });
  };
  bodies.uninstall_game = [](CommandCall& call) {
    return with_state_and_slug(call, [](AppState& state, const std::string& slug) {
      return answer(games::uninstall_game(state, slug));
    });
  };
  bodies.install_game = [&host](CommandCall& call) { return core::install_game_command(call, host); };
  // Taken as is: this file does no state or argument check for it.
  bodies.sync_sdk_runtime = sdk_runtime::run_sync_sdk_runtime;
}

}  // namespace pelmoran::shell

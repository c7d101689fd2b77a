#include "games/still_running.h"

#include <filesystem>
#include <system_error>

#include "games/launch.h"
#include "ports/process.h"
#include "sdk_runtime/runtime_in_use.h"

namespace pelmoran::games {
namespace {

// The slug names a game of another library, or one whose folder was replaced, when the game was
// not started in the folder the slug names now.
bool started_in(const ports::FoundGame& game, const std::filesystem::path& dir) {
  for (const auto& each : game.working_dirs) {
    std::error_code ec;
    if (std::filesystem::equivalent(each, dir, ec)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> take_over_running_games(const GameLibrary& library, EventSink& events,
                                                 const TakeOverOptions& options) {
  std::vector<std::string> taken;
  const ports::FindGamesRequest request{std::string(kHandoffVariable),
                                        {std::string(kGameVariable), std::string(kSdkRuntimeVariable)}};
  for (auto& game : ports::find_started_games(request)) {
    const auto slug = game.environment.find(kGameVariable);
    if (slug == game.environment.end()) continue;
    const auto dir = library.game_dir(slug->second);
    if (!dir || !started_in(game, dir.value())) continue;
    sdk_runtime::RuntimeHold runtime;
    if (const auto given = game.environment.find(kSdkRuntimeVariable); given != game.environment.end()) {
      runtime = sdk_runtime::hold_runtime_version(given->second);
    }
    const auto pid = game.process->pid();
    if (!library.running->insert(slug->second, RunningGames::Entry{pid, game.process})) continue;
    // This run never set the presence to the game: there is nothing to put back at its end.
    start_watcher(WatchRequest{std::move(game.process), slug->second, library.running, library.presence, false,
                               &events, options.clock, std::move(runtime)});
    taken.push_back(slug->second);
  }
  return taken;
}

}  // namespace pelmoran::games

#include "games/still_running.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "games/launch.h"
#include "ports/process.h"
#include "sdk_runtime/runtime_in_use.h"

namespace pelmoran::games {
namespace {

// The slug names a game of another library, or one whose folder was replaced, when the game was
// not started in the folder the slug names now. The folder its launch marked it with counts
// wherever its processes went since; a game started without that mark is known only by where its
// keeper, else its processes, are.
bool started_in(const ports::FoundGame& game, const std::filesystem::path& dir) {
  const auto same = [&dir](const std::filesystem::path& other) {
    std::error_code ec;
    return std::filesystem::equivalent(other, dir, ec);
  };
  if (const auto marked = game.environment.find(kGameDirVariable); marked != game.environment.end()) {
    return same(marked->second);
  }
  return std::any_of(game.working_dirs.begin(), game.working_dirs.end(), same);
}

}  // namespace

std::vector<std::string> take_over_running_games(const LauncherServices& launcher, EventSink& events,
                                                 const TakeOverOptions& options) {
  std::vector<std::string> taken;
  const ports::FindGamesRequest request{
      std::string(kHandoffVariable),
      {std::string(kGameVariable), std::string(kGameDirVariable), std::string(kSdkRuntimeVariable)}};
  for (auto& game : ports::find_started_games(request)) {
    const auto slug = game.environment.find(kGameVariable);
    if (slug == game.environment.end()) continue;
    const auto dir = launcher.game_dir(slug->second);
    if (!dir || !started_in(game, dir.value())) continue;
    sdk_runtime::RuntimeHold runtime;
    if (const auto given = game.environment.find(kSdkRuntimeVariable); given != game.environment.end()) {
      runtime = sdk_runtime::hold_runtime_version(given->second);
    }
    const auto pid = game.process->pid();
    if (!launcher.running->insert(slug->second, RunningGames::Entry{pid, game.process})) continue;
    // This run never set the presence to the game: there is nothing to put back at its end.
    start_watcher(WatchRequest{std::move(game.process), slug->second, launcher.running, launcher.presence, false,
                               &events, options.clock, std::move(runtime)});
    taken.push_back(slug->second);
  }
  return taken;
}

}  // namespace pelmoran::games

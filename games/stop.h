#pragma once
// stop_game: asks the game to close and, when that very process is still running after the
// grace time, ends it by force together with what it started.
#include <chrono>
#include <string>

#include "games/launch.h"
#include "games/running_games.h"

namespace pelmoran::games {

struct StopOptions {
  std::chrono::milliseconds grace{5000};
};

// Answers null at once, or rejects with other "Игра не запущена". The end of the game arrives
// later as game-state from its watcher.
CommandAnswer stop_game(const std::shared_ptr<RunningGames>& running, const std::string& slug,
                        const StopOptions& options = {});

}  // namespace pelmoran::games

#include "games/stop.h"

#include <signal.h>

#include <system_error>
#include <thread>

#include "games/running_games.h"
#include "shell/fatal.h"

namespace pelmoran::games {
namespace {

void stop_game_escalate(std::shared_ptr<RunningGames> running, std::string slug, std::shared_ptr<GameProcess> process,
                        std::chrono::milliseconds grace) {
  if (process->wait_reaped_for(grace)) return;
  // A game that ended and was launched again holds another process: that one is left alone.
  if (!running->holds(slug, process.get())) return;
  process->kill_group();
}

}  // namespace

CommandAnswer stop_game(shell::AppState& state, const std::string& slug, const StopOptions& options) {
  const auto entry = state.running->find(slug);
  if (!entry) return core::err(shell::AppError::other("Игра не запущена"));
  if (!entry->process) return nlohmann::json(nullptr);
  entry->process->signal(SIGTERM);
  try {
    std::thread(stop_game_escalate, state.running, slug, entry->process, options.grace).detach();
  } catch (const std::system_error&) {
    shell::fatal_stop("failed to spawn thread");
  }
  return nlohmann::json(nullptr);
}

}  // namespace pelmoran::games

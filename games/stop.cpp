/*
 * Stops a game in two steps: stop_game asks the registered process to close and answers at once,
 * while a detached thread waits the grace time and then force-ends it unless it was reaped or the
 * slug now holds another process.
 */
#include "games/stop.h"

#include <system_error>
#include <thread>

#include "base/fatal.h"
#include "games/running_games.h"

namespace pelmoran::games {
namespace {

void stop_game_escalate(std::shared_ptr<RunningGames> running, std::string slug,
                        std::shared_ptr<ports::GameProcess> process, std::chrono::milliseconds grace) {
  if (process->wait_reaped_for(grace)) return;
  // A game that ended and was launched again holds another process: that one is left alone.
  if (!running->holds(slug, process.get())) return;
  process->kill_all();
}

}  // namespace

CommandAnswer stop_game(const std::shared_ptr<RunningGames>& running, const std::string& slug,
                        const StopOptions& options) {
  const auto entry = running->find(slug);
  if (!entry) return err(Error::other("Игра не запущена"));
  if (!entry->process) return nlohmann::json(nullptr);
  entry->process->request_stop();
  try {
    // The thread gets its own shared pointers, so the map and the process stay alive after
    // stop_game returns.
    std::thread(stop_game_escalate, running, slug, entry->process, options.grace).detach();
  } catch (const std::system_error&) {
    fatal_stop("failed to spawn thread");
  }
  return nlohmann::json(nullptr);
}

}  // namespace pelmoran::games

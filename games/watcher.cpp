/*
 * Turns the end of a launched game into a "game-state" event. A detached thread blocks until the
 * process exits, then lets go of the runtime hold, removes the slug from the shared running map,
 * restores the launcher presence when Discord RPC was on, and emits the slug, exit code and play
 * time. running_games lists the slugs in the same map as a JSON array.
 */
#include "games/watcher.h"

#include <system_error>
#include <thread>

#include "base/fatal.h"
#include "discord/presence.h"

namespace pelmoran::games {

nlohmann::ordered_json game_state_to_json(const GameState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["slug"] = state.slug;
  out["running"] = state.running;
  out["exit_code"] = state.exit_code ? nlohmann::ordered_json(*state.exit_code) : nlohmann::ordered_json(nullptr);
  out["play_seconds"] = state.play_seconds;
  return out;
}

void emit_game_state(EventSink& events, const GameState& state) {
  events.emit_ordered("game-state", game_state_to_json(state));
}

void watch_game_process(WatchRequest request) {
  // An injected clock is used when the request carries one; otherwise it is steady_clock::now.
  const auto clock = request.clock ? request.clock : SteadyClock(std::chrono::steady_clock::now);
  const auto started = clock();
  const std::optional<std::int32_t> exit_code = request.process->wait_exit();
  // Dropping the hold as soon as the process exits lets the SDK runtime folder count as no longer
  // in use.
  request.runtime_hold.reset();

  // The slug leaves the map before anyone hears of the end, so that a page asking on the event
  // no longer sees the game and may launch it again.
  request.running->remove(request.slug);

  if (request.discord_rpc && request.presence) {
    request.presence->send(discord::PresenceCommand::set("В лаунчере", "Pelmoran", true));
  }

  const auto ended = clock();
  // Whole seconds, truncated: 90.7 s gives 90. A clock that went backwards gives 0 instead of a
  // negative count cast to a huge unsigned value.
  const std::uint64_t seconds =
      ended > started
          ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(ended - started).count())
          : 0;
  // Without a sink the end is still recorded in the map, but nobody is told.
  if (request.events) emit_game_state(*request.events, GameState{request.slug, false, exit_code, seconds});
}

void start_watcher(WatchRequest request) {
  try {
    std::thread(watch_game_process, std::move(request)).detach();
  } catch (const std::system_error&) {
    // A watcher that cannot start would leave the game in the running map forever, so the program
    // stops instead.
    fatal_stop("failed to spawn thread");
  }
}

nlohmann::json running_games(const RunningGames& running) {
  nlohmann::json out = nlohmann::json::array();
  for (auto& slug : running.slugs()) out.push_back(std::move(slug));
  return out;
}

}  // namespace pelmoran::games

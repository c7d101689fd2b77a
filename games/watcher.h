#pragma once
// The end of a launched game: its watcher thread, the `game-state` event, and `running_games`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/event_sink.h"
#include "games/running_games.h"
#include "ports/process.h"

namespace pelmoran::discord {
class PresenceSender;
}

namespace pelmoran::games {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct GameState {
  std::string slug;
  bool running = false;
  std::optional<std::int32_t> exit_code;  // null while running and when it cannot be read
  std::uint64_t play_seconds = 0;
};

// Members in declaration order; an absent exit code is written as null.
nlohmann::ordered_json game_state_to_json(const GameState& state);

// Emits "game-state" to every window.
void emit_game_state(EventSink& events, const GameState& state);

struct WatchRequest {
  std::shared_ptr<ports::GameProcess> process;
  std::string slug;
  std::shared_ptr<RunningGames> running;
  std::shared_ptr<discord::PresenceSender> presence;  // may be null: nothing is sent
  bool discord_rpc = false;                           // as read at launch
  EventSink* events = nullptr;                        // lives as long as the program
  SteadyClock clock;
  std::shared_ptr<const void> runtime_hold;  // the game's SDK runtime folder, let go at its end
};

// The watcher thread's body: waits for the game to end, takes it out of the running map, puts the
// presence back to the launcher, and emits game-state with the exit code and the play time.
void watch_game_process(WatchRequest request);

// Starts watch_game_process on a detached thread.
void start_watcher(WatchRequest request);

// The running_games command: the slugs of the running map as a JSON array.
nlohmann::json running_games(const RunningGames& running);

}  // namespace pelmoran::games

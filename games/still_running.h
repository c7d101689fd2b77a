#pragma once
// The games an earlier run of the launcher started that still run, though that run was ended or
// killed: at start-up they count as running again, as if this run had launched them. They are
// listed by running_games, refused a second copy and an uninstall, stopped on request, their SDK
// runtime folder is kept from a sync, and a watcher emits game-state when each ends (with no exit
// code: the process that knew it was the earlier run's).
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "games/launcher_services.h"
#include "games/watcher.h"

namespace pelmoran::games {

struct TakeOverOptions {
  SteadyClock clock;  // play time, counted from the take-over; empty: the steady clock
};

// Takes over every game of this user whose keeper (or, without one, whose processes) was started
// in the game's folder of `launcher` under the game's slug. `events` must outlive the watchers.
// The slugs taken over.
std::vector<std::string> take_over_running_games(const LauncherServices& launcher, EventSink& events,
                                                 const TakeOverOptions& options = {});

}  // namespace pelmoran::games

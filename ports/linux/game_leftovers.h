#pragma once
// What is left of a game once the process the launcher holds it by has ended (its keeper killed,
// or the first process of a game that runs without one), or of a game the launcher never started
// itself. Found, from the surest to the least sure: through the game's own cgroup where the
// session delegated one (exact); through the game's process group while the launcher holds the
// number that names it (every process that stayed in the group); by the mark of the start in the
// environment (a process that left the group and lives shorter than a pass over /proc can be
// missed).
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>

#include "ports/linux/game_cgroup.h"
#include "ports/linux/marked_processes.h"
#include "ports/unique_fd.h"

namespace pelmoran::ports {

class GameLeftovers {
 public:
  GameLeftovers() = default;  // nothing: nothing is left
  // `held_group`: a process group whose number stays the game's for as long as this value is
  // used (the launcher has not reaped the process whose id names it); 0 for none.
  GameLeftovers(MarkedProcesses marked, pid_t held_group, CgroupFolder cgroup)
      : marked_(std::move(marked)), held_group_(held_group), cgroup_(std::move(cgroup)) {}

  // Sends `sig` to every process of the game that is left.
  void signal(int sig) const;

  // Some process of the game is still alive.
  bool any_left() const;

 private:
  bool group_has_live_member() const;
  bool killed_still_ending() const;

  // Processes found by their mark and sent SIGKILL. A killed process gives its environment up
  // before it has ended, so it is followed by its pidfd until it has.
  struct Killed {
    std::mutex mutex;
    std::map<pid_t, UniqueFd> pinned;
  };

  MarkedProcesses marked_;
  pid_t held_group_ = 0;
  CgroupFolder cgroup_;
  std::unique_ptr<Killed> killed_ = std::make_unique<Killed>();
};

}  // namespace pelmoran::ports

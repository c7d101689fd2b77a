#pragma once
// What is left of a game once the process the launcher holds it by has ended (its keeper killed,
// or the first process of a game that runs without one), or of a game the launcher never started
// itself. Found, from the surest to the least sure: through the game's own cgroup where the
// session delegated one (exact); through the game's process group while the launcher holds the
// number that names it (exact for every process that stayed in the group); by the mark of the
// start in the environment (a process that left the group and lives shorter than a pass over
// /proc can be missed).
#include <sys/types.h>

#include "ports/linux/game_cgroup.h"
#include "ports/linux/marked_processes.h"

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

  MarkedProcesses marked_;
  pid_t held_group_ = 0;
  CgroupFolder cgroup_;
};

}  // namespace pelmoran::ports

#include "ports/linux/game_leftovers.h"

#include <signal.h>

#include <cerrno>

#include "ports/linux/process_table.h"

namespace pelmoran::ports {

void GameLeftovers::signal(int sig) const {
  if (cgroup_.valid()) {
    if (sig == SIGKILL) {
      cgroup_.kill_all();
    } else {
      cgroup_.signal_each(sig);
    }
  }
  if (held_group_ > 0) ::kill(-held_group_, sig);
  marked_.signal_all(sig);
}

bool GameLeftovers::any_left() const {
  if (cgroup_.valid()) return cgroup_.populated();
  if (held_group_ > 0 && group_has_live_member()) return true;
  return marked_.signal_all(0) > 0;
}

// The kernel says at once whether the group has members, ended ones included: an orphan that
// ended stays in it until whoever adopted it reaps it, and some never do. A pass over /proc that
// finds a live member settles it. One that finds none may have run past a chain of short-lived
// processes, so it is made again with the group stopped: a stopped process can neither start
// another nor vanish from the look. The group goes on at once after it.
bool GameLeftovers::group_has_live_member() const {
  if (::kill(-held_group_, 0) != 0 && errno == ESRCH) return false;
  if (ports::group_has_live_member(held_group_)) return true;
  ::kill(-held_group_, SIGSTOP);
  const bool live = ports::group_has_live_member(held_group_);
  ::kill(-held_group_, SIGCONT);
  return live;
}

}  // namespace pelmoran::ports

#include "ports/linux/game_leftovers.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "ports/linux/child_wait.h"
#include "ports/linux/process_table.h"

namespace pelmoran::ports {
namespace {

// Between the two looks at a group that seemed to have no live member.
constexpr std::chrono::milliseconds kSecondLook{20};

bool group_is_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

}  // namespace

void GameLeftovers::signal(int sig) const {
  if (cgroup_.valid()) {
    if (sig == SIGKILL) {
      cgroup_.kill_all();
    } else {
      cgroup_.signal_each(sig);
    }
  }
  if (held_group_ > 0) ::kill(-held_group_, sig);
  if (sig != SIGKILL) {
    marked_.signal_all(sig);
    return;
  }
  std::map<pid_t, UniqueFd> signalled;
  marked_.signal_all(sig, &signalled);
  std::lock_guard lock(killed_->mutex);
  for (auto& [pid, pidfd] : signalled) killed_->pinned[pid] = std::move(pidfd);
}

bool GameLeftovers::any_left() const {
  if (cgroup_.valid()) return cgroup_.populated();
  if (held_group_ > 0 && group_has_live_member()) return true;
  return marked_.signal_all(0) > 0 || killed_still_ending();
}

bool GameLeftovers::killed_still_ending() const {
  std::lock_guard lock(killed_->mutex);
  std::erase_if(killed_->pinned, [](const auto& each) { return wait_ended(each.second.get(), 0); });
  return !killed_->pinned.empty();
}

// The kernel says at once whether the group has members, ended ones included: an orphan that
// ended stays in it until whoever adopted it reaps it, and some never do. A look over /proc that
// finds a live member settles it. One that finds none may have run past a chain of short-lived
// processes, each born after the look went by; such a chain leaves members behind that the look
// had not seen, so the group counts as ended only once a second look finds the very same ended
// members and no live one. The group is never stopped to look at it: a game sees a stop (its
// waits are interrupted), and a group orphaned while stopped is hung up on.
bool GameLeftovers::group_has_live_member() const {
  if (group_is_gone(held_group_)) return false;
  const GroupLook first = look_at_group(held_group_);
  if (first.live) return true;
  std::this_thread::sleep_for(kSecondLook);
  const GroupLook second = look_at_group(held_group_);
  if (second.live) return true;
  if (group_is_gone(held_group_)) return false;
  // Members the kernel counts but neither look saw are ones the looks ran past.
  return first.ended.empty() || first.ended != second.ended;
}

}  // namespace pelmoran::ports

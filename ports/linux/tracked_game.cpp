#include "ports/linux/tracked_game.h"

#include <signal.h>
#include <sys/wait.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>

#include "ports/linux/child_wait.h"
#include "ports/linux/keeper_protocol.h"

namespace pelmoran::ports {
namespace {

// How often what is left of a game is looked at while it runs on; and the first and the longest
// pause between the passes of a forced end, which grows so that a process that cannot die yet
// (stuck in the kernel) is not looked for a hundred times a second.
constexpr std::chrono::milliseconds kLeftoverPoll{250};
constexpr std::chrono::milliseconds kFirstForcedPause{10};
constexpr std::chrono::milliseconds kLongestForcedPause{160};

}  // namespace

bool TrackedGame::tell_keeper(int sig) {
  return keeps() && !holder_ended_ && ::pidfd_send_signal(holder_.get(), sig, nullptr, 0) == 0;
}

void TrackedGame::request_stop() {
  {
    std::lock_guard lock(mutex_);
    if (reaped_ || tell_keeper(SIGTERM)) return;
  }
  // Our first process is not reaped before the end: its id still names the game's group.
  leftovers_.signal(SIGTERM);
}

void TrackedGame::kill_all() {
  bool told = false;
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    forced_ = true;
    told = tell_keeper(keeper::kForceSignal);
    if (!told && kind_ == GameHolder::kOwnGame) ::pidfd_send_signal(holder_.get(), SIGKILL, nullptr, 0);
  }
  forced_cv_.notify_all();
  // A keeper that was told does the rest (it carries the mark too: it is not signalled here).
  // What no keeper holds is ended pass after pass by the watcher, which follows it to its end.
  if (!told) leftovers_.signal(SIGKILL);
}

std::optional<std::int32_t> TrackedGame::wait_holder(bool& follow, bool& holder_waited) {
  follow = true;
  holder_waited = false;
  if (kind_ == GameHolder::kNothing) return std::nullopt;
  if (kind_ == GameHolder::kFoundKeeper) {
    // Ended by itself or by a signal, it cannot be told apart from here: what is left is looked
    // for either way, and finding nothing costs one look.
    wait_ended(holder_.get(), -1);
    return std::nullopt;
  }
  siginfo_t info;
  // Wait without reaping: the zombie keeps the id ours while a stop may still signal it, and with
  // it the number of the game's process group.
  const int wait_error = waitid_retry(holder_.get(), info, WEXITED | WNOWAIT);
  holder_waited = wait_error == 0;
  std::optional<std::int32_t> code;
  if (wait_error == 0) code = exit_code_of(info);
  if (kind_ == GameHolder::kOwnGame) return code;
  // A keeper ends by itself only once the game has; ended by a signal it may have left the game
  // running, and the game's own status is lost with it.
  follow = wait_error != 0 || info.si_code != CLD_EXITED;
  return follow ? std::nullopt : code;
}

std::optional<std::int32_t> TrackedGame::wait_exit() {
  bool follow = true;
  bool holder_waited = false;
  const auto code = wait_holder(follow, holder_waited);
  if (follow) follow_leftovers();
  {
    std::lock_guard lock(mutex_);
    siginfo_t info;
    if (own_child() && holder_waited) (void)waitid_retry(holder_.get(), info, WEXITED);
    reaped_ = true;
  }
  reaped_cv_.notify_all();
  return code;
}

bool TrackedGame::wait_reaped_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return reaped_cv_.wait_for(lock, timeout, [this] { return reaped_; });
}

// Until no process of the game is left; a forced end asked for meanwhile (or before, when it went
// to a keeper that was already gone) is carried out here, pass after pass.
void TrackedGame::follow_leftovers() {
  std::unique_lock lock(mutex_);
  holder_ended_ = true;
  auto forced_pause = kFirstForcedPause;
  for (;;) {
    const bool forced = forced_;
    lock.unlock();
    if (forced) leftovers_.signal(SIGKILL);
    const bool left = leftovers_.any_left();
    lock.lock();
    if (!left) return;
    if (forced) {
      forced_cv_.wait_for(lock, forced_pause);
      forced_pause = std::min(forced_pause * 2, kLongestForcedPause);
    } else {
      forced_cv_.wait_for(lock, kLeftoverPoll, [this] { return forced_; });
    }
  }
}

}  // namespace pelmoran::ports

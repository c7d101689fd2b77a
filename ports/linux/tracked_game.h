#pragma once
// The launcher's hold on one running game (ports/process.h's GameProcess): through a pidfd of the
// process it started (the game's keeper, or the game itself where no keeper could run), or of a
// keeper an earlier run of the launcher started, or through nothing but what is left of the game.
#include <sys/types.h>

#include <condition_variable>
#include <mutex>

#include "ports/linux/game_leftovers.h"
#include "ports/process.h"
#include "ports/unique_fd.h"

namespace pelmoran::ports {

enum class GameHolder {
  kOwnKeeper,    // our child, the keeper: it passes requests on and ends last, with the game's status
  kOwnGame,      // our child, the game's first process, which leads the game's group
  kFoundKeeper,  // a keeper an earlier run started: not our child, its status is not ours to read
  kNothing,      // the game's processes alone, found by their mark
};

class TrackedGame final : public GameProcess {
 public:
  // `holder` is a pidfd of the holding process (none for kNothing); `shown` the id pid() gives.
  TrackedGame(pid_t shown, UniqueFd holder, GameHolder kind, GameLeftovers leftovers)
      : shown_(shown), holder_(std::move(holder)), kind_(kind), leftovers_(std::move(leftovers)) {}

  std::uint32_t pid() const override { return static_cast<std::uint32_t>(shown_); }
  void request_stop() override;
  void kill_all() override;
  std::optional<std::int32_t> wait_exit() override;
  bool wait_reaped_for(std::chrono::milliseconds timeout) override;

 private:
  bool own_child() const { return kind_ == GameHolder::kOwnKeeper || kind_ == GameHolder::kOwnGame; }
  bool keeps() const { return kind_ == GameHolder::kOwnKeeper || kind_ == GameHolder::kFoundKeeper; }
  // Sends `sig` to the holding keeper while it lives; false when the game has none (any more).
  bool tell_keeper(int sig);
  // Waits for the holder to end; its status where it is ours to read. `follow`: what is left
  // of the game must be followed to its end.
  std::optional<std::int32_t> wait_holder(bool& follow, bool& holder_waited);
  void follow_leftovers();

  const pid_t shown_;
  UniqueFd holder_;
  const GameHolder kind_;
  const GameLeftovers leftovers_;
  std::mutex mutex_;
  std::condition_variable reaped_cv_;
  std::condition_variable forced_cv_;
  bool holder_ended_ = false;  // what is left is found through the leftovers
  bool forced_ = false;        // a forced end was asked for
  bool reaped_ = false;        // once true the ids may belong to someone else: no more signals
};

}  // namespace pelmoran::ports

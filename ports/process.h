#pragma once
// Programs the launcher starts: a game, watched until it ends and stopped on request, and helper
// programs (the desktop's opener) that are started and left to themselves. No shell is involved:
// the program and its arguments are passed as they are.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::ports {

struct SpawnRequest {
  std::filesystem::path executable;  // full path; run directly, never through a shell
  std::vector<std::string> args;     // after argv[0], in order
  std::filesystem::path working_dir;
  // Added to the launcher's environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> set_env;
  // Inherited variables that the program must not see.
  std::vector<std::string> unset_env;
  // A variable of set_env whose value no other start shares: the mark by which processes of the
  // game are still found once they left everything else that tied them to it.
  std::string mark_variable;
  // How long the launch waits for the user's systemd manager to give the game a cgroup of its
  // own; past it the game starts without one, tracked by its group and mark alone.
  std::chrono::milliseconds scope_wait{1000};
};

// A started game and everything it starts in turn, as one unit: a process that left the game's
// group or session, or outlived what kept the game together, still belongs to it. Signals reach
// only processes of that unit, never one that took over an id after it ended.
class GameProcess {
 public:
  virtual ~GameProcess() = default;

  virtual std::uint32_t pid() const = 0;

  // Asks every process of the game to close (SIGTERM); failures are ignored.
  virtual void request_stop() = 0;

  // Ends every process of the game that remains by force (SIGKILL), while the unit has not been
  // reaped.
  virtual void kill_all() = 0;

  // Blocks until the last process of the game has ended, then reaps the unit. The exit status of
  // the program that was started, or 128 + the signal number when a signal ended it; nothing when
  // the wait fails. Called once, by the watcher.
  virtual std::optional<std::int32_t> wait_exit() = 0;

  // Waits at most `timeout` for the unit to be reaped; true when it has been.
  virtual bool wait_reaped_for(std::chrono::milliseconds timeout) = 0;
};

// Starts the program: working folder, environment, default signal dispositions and an empty
// signal mask, none of the launcher's descriptors but the standard three.
Result<std::shared_ptr<GameProcess>> spawn_game(const SpawnRequest& request);

// A game that an earlier run of the launcher started and that runs on although that run ended.
struct FoundGame {
  // The variables asked for, as the game was started with them (those it was started without
  // are absent).
  std::map<std::string, std::string, std::less<>> environment;
  // Where it was started: its keeper's working folder; for a game without a keeper, those of its
  // processes.
  std::vector<std::filesystem::path> working_dirs;
  // Watched until its last process ends and stopped on request, like a game started now; its exit
  // status is not this process's to read (wait_exit gives none).
  std::shared_ptr<GameProcess> process;
};

struct FindGamesRequest {
  std::string mark_variable;           // as in SpawnRequest
  std::vector<std::string> variables;  // read into FoundGame::environment
};

// The games of this user whose processes carry `mark_variable` in the environment they were
// started with: one for each value of it, held through its keeper where that still runs. Each
// process is pinned by a pidfd and read again after that, so an id that passed to another
// process is never taken for the game's.
std::vector<FoundGame> find_started_games(const FindGamesRequest& request);

// This process's id, as peers (Discord) know the launcher.
std::uint32_t own_process_id();

// How a helper that was waited for ended.
struct HelperEnd {
  std::optional<std::int32_t> exit_code;  // nothing: it still ran when the wait ended
  std::string error_output;               // what it wrote to standard error by then (the last 4 KiB)
};

// Called once with how the helper ended, or why it could not start.
using HelperEnded = std::function<void(Result<HelperEnd>)>;

// Starts `argv[0]` (looked up on PATH) with the arguments, nothing of the launcher inherited but
// standard input and output, its standard error read by the launcher, and calls `ended` once: at
// its end (not the end of what it started), or at `bound` while it still runs. The launcher waits
// for every helper in one place, a thread of its own, so a helper that hangs holds none of the
// caller's; `ended` runs there (or at once on the caller's thread when the helper cannot start)
// and must not block. Whatever still runs after the call, or still writes to that standard error,
// is left to itself: its end is collected and its output read away there.
//
// After `ended`, `afterwards` tells, once each and on the same thread: `exited` when the helper's
// own end has been collected, `released` when the launcher holds nothing of it any more (its end
// collected and its standard error closed by everything that had it). Both come at once after
// `ended` when the helper could not start. Either may be empty.
struct HelperAfterwards {
  std::function<void()> exited;
  std::function<void()> released;
};
void run_helper(const std::vector<std::string>& argv, std::chrono::milliseconds bound, HelperEnded ended,
                HelperAfterwards afterwards = {});

}  // namespace pelmoran::ports

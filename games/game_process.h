#pragma once
// A game process started by the launcher: posix_spawn without a shell, in its own process group,
// tracked through a pidfd so that no signal can ever reach a process that reused its id.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/unique_fd.h"

namespace pelmoran::games {

struct SpawnRequest {
  std::filesystem::path executable;  // full path; run directly, never through a shell
  std::vector<std::string> args;     // after argv[0], in order
  std::filesystem::path working_dir;
  // Added to the launcher's environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> set_env;
  // Inherited variables that the game must not see.
  std::vector<std::string> unset_env;
};

class GameProcess {
 public:
  // Starts the process: working folder, environment, a new process group, default signal
  // dispositions and an empty signal mask, descriptors above 2 closed. On failure: the errno.
  static Result<std::shared_ptr<GameProcess>, int> spawn(const SpawnRequest& request);

  GameProcess(pid_t pid, core::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends `sig` to the game process itself while it has not been reaped; failures are ignored.
  void signal(int sig);

  // SIGKILL to the game's process group (its children that stayed in it) and to the game, while
  // the game has not been reaped: until then its id cannot name any other group.
  void kill_group();

  // Blocks until the process ends, then reaps it. The exit status, or 128 + the signal number for
  // a process ended by a signal; nothing when the wait fails. Called once, by the watcher.
  std::optional<std::int32_t> wait_exit();

  // Waits at most `timeout` for the process to be reaped; true when it has been.
  bool wait_reaped_for(std::chrono::milliseconds timeout);

 private:
  const pid_t pid_;
  core::UniqueFd pidfd_;
  std::mutex mutex_;
  std::condition_variable reaped_cv_;
  bool reaped_ = false;  // once true the id may belong to someone else: no more signals
};

// The launcher's environment with `set` applied on top and `unset` removed, as NAME=value texts.
std::vector<std::string> build_environment(char** inherited,
                                           const std::vector<std::pair<std::string, std::string>>& set,
                                           const std::vector<std::string>& unset);

}  // namespace pelmoran::games

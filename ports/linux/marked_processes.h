#pragma once
// The processes of one start, found by the mark the start put into their environment (one
// "NAME=VALUE" entry unique to it, which every process started from them inherits): what is left
// of a game whose keeper is gone, of a game that had to run without one, or of a game an earlier
// run of the launcher started. A process that threw its environment away is not found, and one
// that lives shorter than a pass over /proc may be missed.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ports/unique_fd.h"

namespace pelmoran::ports {

// The environment a process was started with, its "NAME=VALUE" entries each ended by a NUL;
// empty for a zombie, a kernel thread or a process of another user.
std::string process_environment(pid_t pid);

// The value of `name` in such an environment; nothing when it is not set.
std::optional<std::string> environment_value(std::string_view environment, std::string_view name);

class MarkedProcesses {
 public:
  MarkedProcesses() = default;  // marks nothing: finds nothing
  explicit MarkedProcesses(std::string entry) : entry_(std::move(entry)) {}

  // Sends `sig` (0: none, only a look) to every live process that carries the mark; how many live
  // ones the pass found. Each is pinned by a pidfd and its mark read again after that, so a number
  // that an unrelated process took over meanwhile is never signalled. With `signalled`, the pidfd
  // of each process the signal went to is handed over, by its id.
  int signal_all(int sig, std::map<pid_t, UniqueFd>* signalled = nullptr) const;

 private:
  std::string entry_;
};

}  // namespace pelmoran::ports

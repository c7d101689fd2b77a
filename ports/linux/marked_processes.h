#pragma once
// The processes of one start, found by the mark the start put into their environment (one
// "NAME=VALUE" entry unique to it, which every process started from them inherits): what is left
// of a game whose keeper is gone, or of a game that had to run without one. A process that threw
// its environment away is not found.
#include <string>

namespace pelmoran::ports {

class MarkedProcesses {
 public:
  MarkedProcesses() = default;  // marks nothing: finds nothing
  explicit MarkedProcesses(std::string entry) : entry_(std::move(entry)) {}

  // Sends `sig` (0: none, only a look) to every live process that carries the mark; how many live
  // ones the pass found. Each is pinned by a pidfd and its mark read again after that, so a number
  // that an unrelated process took over meanwhile is never signalled.
  int signal_all(int sig) const;

  // Pass after pass of SIGKILL until one finds no process left.
  void end_all() const;

 private:
  std::string entry_;
};

}  // namespace pelmoran::ports

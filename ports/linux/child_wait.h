#pragma once
// Waiting for a process through its pidfd, shared by the game's tracking and the helper runner.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace pelmoran::ports {

// The exit code a shell would report: a signal's end is 128 plus its number.
inline std::optional<std::int32_t> exit_code_of(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED: return static_cast<std::int32_t>(info.si_status);
    case CLD_KILLED:
    case CLD_DUMPED: return static_cast<std::int32_t>(128 + info.si_status);
    default: return std::nullopt;
  }
}

// waitid on a pidfd, asked again when a signal cuts it short; 0 or the errno it failed with.
inline int waitid_retry(int pidfd, siginfo_t& info, int options) {
  int rc;
  do {
    info = {};
    rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, options);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Waits up to `timeout_ms` (-1: for good) for the process to end, whoever its parent is: its
// pidfd turns readable then. True once it has, or when the pidfd cannot be waited on.
inline bool wait_ended(int pidfd, int timeout_ms) {
  pollfd ended{pidfd, POLLIN, 0};
  int rc = 0;
  while ((rc = ::poll(&ended, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  return rc != 0;
}

}  // namespace pelmoran::ports

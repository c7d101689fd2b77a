#pragma once
// Waiting for a child through its pidfd, shared by the game's tracking and the helper runner.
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

}  // namespace pelmoran::ports

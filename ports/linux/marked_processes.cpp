#include "ports/linux/marked_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "ports/unique_fd.h"

namespace pelmoran::ports {
namespace {

// An environment larger than this is not read to its end; the mark is looked for in what was read.
constexpr std::size_t kMaxEnvironment = std::size_t{1} << 20;

// The process's environment as it was started (NUL-separated entries); empty for a zombie, a
// kernel thread or a process of another user.
std::string read_environment(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string out;
  if (!file.valid()) return out;
  char buffer[16384];
  while (out.size() < kMaxEnvironment) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

bool carries(const std::string& environment, std::string_view entry) {
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    if (std::string_view(environment).substr(at, end - at) == entry) return true;
    at = end + 1;
  }
  return false;
}

std::vector<long> all_pids() {
  std::vector<long> out;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid > 0 && *end == '\0') out.push_back(pid);
    }
    ::closedir(proc);
  }
  return out;
}

}  // namespace

int MarkedProcesses::signal_all(int sig) const {
  if (entry_.empty()) return 0;
  const long self = ::getpid();
  int found = 0;
  for (const long pid : all_pids()) {
    if (pid == self || !carries(read_environment(pid), entry_)) continue;
    UniqueFd pinned(::pidfd_open(static_cast<pid_t>(pid), 0));
    if (!pinned.valid()) continue;
    // Read again now that the number cannot change hands: still the same marked, live process.
    if (!carries(read_environment(pid), entry_)) continue;
    ++found;
    if (sig != 0) ::pidfd_send_signal(pinned.get(), sig, nullptr, 0);
  }
  return found;
}

void MarkedProcesses::end_all() const {
  // A child born of a fork under way during one pass is caught by the next.
  while (signal_all(SIGKILL) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace pelmoran::ports

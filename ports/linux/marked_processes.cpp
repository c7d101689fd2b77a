#include "ports/linux/marked_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <string_view>

#include "ports/linux/process_table.h"

namespace pelmoran::ports {
namespace {

// An environment larger than this is not read to its end; the mark is looked for in what was read.
constexpr std::size_t kMaxEnvironment = std::size_t{1} << 20;

// Calls `each` with every entry of the environment until it answers true; true when one did.
template <class Each>
bool any_entry(std::string_view environment, Each&& each) {
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string_view::npos) end = environment.size();
    if (each(environment.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

bool carries(std::string_view environment, std::string_view entry) {
  return any_entry(environment, [entry](std::string_view each) { return each == entry; });
}

}  // namespace

std::string process_environment(pid_t pid) {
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

std::optional<std::string> environment_value(std::string_view environment, std::string_view name) {
  std::optional<std::string> out;
  any_entry(environment, [&](std::string_view each) {
    if (each.size() <= name.size() || each.substr(0, name.size()) != name || each[name.size()] != '=') return false;
    out = std::string(each.substr(name.size() + 1));
    return true;
  });
  return out;
}

int MarkedProcesses::signal_all(int sig, std::map<pid_t, UniqueFd>* signalled) const {
  if (entry_.empty()) return 0;
  const pid_t self = ::getpid();
  int found = 0;
  for (const pid_t pid : all_process_ids()) {
    if (pid == self || !carries(process_environment(pid), entry_)) continue;
    UniqueFd pinned(::pidfd_open(pid, 0));
    if (!pinned.valid()) continue;
    // Read again now that the number cannot change hands: still the same marked, live process.
    if (!carries(process_environment(pid), entry_)) continue;
    ++found;
    if (sig != 0 && ::pidfd_send_signal(pinned.get(), sig, nullptr, 0) == 0 && signalled) {
      (*signalled)[pid] = std::move(pinned);
    }
  }
  return found;
}

}  // namespace pelmoran::ports

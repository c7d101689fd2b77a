/*
 * Opens cgroup v2 folders as directory descriptors below the v2 mount found in
 * /proc/self/mountinfo and acts on them through their control files. open_path joins that mount
 * with a path written the way /proc/<pid>/cgroup names it. own takes the path from the calling
 * process; of_games_keeper takes it from the keeper, and only when the keeper's cgroup ends in the
 * keeper's scope name. Children are made relative to the held descriptor. signal_each pins each
 * listed process by a pidfd before it checks that process's cgroup again.
 */
#include "ports/linux/game_cgroup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "ports/linux/process_table.h"

namespace pelmoran::ports {
namespace {

// The mount point of the v2 hierarchy whose root is the root of this cgroup namespace, with the
// octal escapes of /proc/self/mountinfo undone; empty when there is none.
std::string cgroup2_mount() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // In mountinfo, " - " separates the optional fields from the filesystem type, so this finds
    // cgroup2 mounts only.
    const auto dash = line.find(" - cgroup2 ");
    if (dash == std::string::npos) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device, root, point;
    // The fields read here are mount id, parent id, device, root and mount point. A bind mount of
    // a subtree has a root other than "/" and is skipped.
    if (!(fields >> id >> parent >> device >> root >> point) || root != "/") continue;
    std::string out;
    for (std::size_t i = 0; i < point.size(); ++i) {
      // For example, "\040" becomes a space, since strtol("040", 8) gives 32. A backslash with
      // fewer than three characters after it is kept as it is.
      if (point[i] == '\\' && i + 3 < point.size()) {
        out += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        out += point[i];
      }
    }
    return out;
  }
  return {};
}

// The v2 cgroup of a process (the "0::" line of /proc/<pid>/cgroup); empty when it has none.
std::string cgroup_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cgroup");
  std::string line;
  while (std::getline(file, line)) {
    // This is a prefix test, so "0::/user.slice/x" yields "/user.slice/x".
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return {};
}

bool write_text(int dir, const char* file, const std::string& text) {
  const int fd = ::openat(dir, file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // A partial write counts as a failure.
  return n == static_cast<ssize_t>(text.size());
}

}  // namespace

std::string game_scope_name(pid_t keeper) { return "pelmoran-game-" + std::to_string(keeper) + ".scope"; }

CgroupFolder CgroupFolder::open_path(const std::string& path) {
  const std::string mount = cgroup2_mount();
  // An empty path, which cgroup_of gives for a process without a v2 cgroup, yields none.
  if (mount.empty() || path.empty() || path[0] != '/') return {};
  UniqueFd dir(::open((mount + path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return {};
  return CgroupFolder(std::move(dir), path);
}

CgroupFolder CgroupFolder::own() { return open_path(cgroup_of(::getpid())); }

CgroupFolder CgroupFolder::of_games_keeper(pid_t keeper) {
  const std::string scope = cgroup_of(keeper);
  const std::string name = "/" + game_scope_name(keeper);
  // For keeper 4242 the scope must end in "/pelmoran-game-4242.scope" and be longer than that, so
  // a scope of exactly that name at the root is refused.
  if (scope.size() <= name.size() || scope.compare(scope.size() - name.size(), name.size(), name) != 0) return {};
  return open_path(scope + "/game");
}

CgroupFolder CgroupFolder::make_child(const char* name) const {
  // mkdirat fails when the folder already exists, so an existing folder is never reused.
  if (!valid() || ::mkdirat(dir_.get(), name, 0755) != 0) return {};
  UniqueFd child(::openat(dir_.get(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!child.valid()) return {};
  // This keeps the path from becoming "//name" when this folder is the root.
  return CgroupFolder(std::move(child), path_ == "/" ? std::string("/") + name : path_ + "/" + name);
}

bool CgroupFolder::move_self_in() const {
  return valid() && write_text(dir_.get(), "cgroup.procs", std::to_string(::getpid()));
}

bool CgroupFolder::populated() const {
  if (!valid()) return false;
  const auto events = read_small_file_at(dir_.get(), "cgroup.events");
  // A folder the manager removed once its last process ended answers no more.
  if (!events) return errno != ENOENT && errno != ENODEV;
  return events->find("populated 1") != std::string::npos;
}

bool CgroupFolder::kill_all() const {
  if (!valid()) return false;
  // Where the kernel lacks cgroup.kill, openat fails with ENOENT. Any other failure returns false
  // without signalling.
  if (write_text(dir_.get(), "cgroup.kill", "1")) return true;
  if (errno != ENOENT) return false;
  signal_each(SIGKILL);
  return true;
}

std::vector<pid_t> CgroupFolder::processes() const {
  std::vector<pid_t> out;
  std::istringstream listed(read_small_file_at(dir_.get(), "cgroup.procs").value_or(""));
  // If the read fails, this yields an empty list. Reading stops at the first token that is not a
  // number.
  for (pid_t pid = 0; listed >> pid;) out.push_back(pid);
  return out;
}

void CgroupFolder::signal_each(int sig) const {
  if (!valid()) return;
  for (const pid_t pid : processes()) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    // Read again now that the number cannot change hands: still in this folder.
    if (cgroup_of(pid) == path_) ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    ::close(pidfd);
  }
}

}  // namespace pelmoran::ports

#include "ports/linux/keeper/keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ports/linux/keeper_protocol.h"
#include "ports/linux/spawn_attributes.h"

extern char** environ;

namespace {

namespace keeper = pelmoran::ports::keeper;

struct ProcessInfo {
  pid_t parent = 0;
  pid_t group = 0;
  bool ended = false;  // a zombie: nothing left to signal
};

// The parent and state of one process, from /proc; false when it is gone.
bool read_process(long pid, ProcessInfo& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* file = std::fopen(path, "re");
  if (!file) return false;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  // The command name in parentheses may hold anything: the fields follow its last ")".
  const char* name_end = std::strrchr(text, ')');
  char state = 0;
  int parent = 0;
  int group = 0;
  if (!name_end || std::sscanf(name_end + 1, " %c %d %d", &state, &parent, &group) != 3) return false;
  out = ProcessInfo{static_cast<pid_t>(parent), static_cast<pid_t>(group), state == 'Z' || state == 'X'};
  return true;
}

// The live processes below `root`, found through their parents; orphans of the game have this
// keeper as parent, whatever group or session they moved to.
std::set<pid_t> live_descendants(pid_t root) {
  std::map<pid_t, ProcessInfo> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      ProcessInfo info;
      if (pid > 0 && *end == '\0' && read_process(pid, info)) all[static_cast<pid_t>(pid)] = info;
    }
    ::closedir(proc);
  }
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& [pid, info] : all) children[info.parent].push_back(pid);
  std::set<pid_t> below;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (const pid_t child : children[parent]) {
      if (below.insert(child).second) todo.push_back(child);
    }
  }
  std::erase_if(below, [&all](pid_t pid) { return all.at(pid).ended; });
  return below;
}

// Sends `sig` to every live process of the game. Each process is pinned by a pidfd and its parent
// read again after that, so a number that an unrelated process took over in the meantime is never
// signalled. With `group` (the game's own process group) the whole group is signalled at once as
// well: a fork under way cannot slip past a group signal, so a chain of short-lived processes
// cannot outrun the passes. The group is named only while its number is surely the game's: while
// the game, its leader, is not yet reaped (`group_held`), or else once a checked process of the
// game is found in it. Members of a signalled group get the signal once.
void signal_game(int sig, pid_t group = 0, bool group_held = false) {
  bool group_signalled = group > 0 && group_held && ::kill(-group, sig) == 0;
  const pid_t self = ::getpid();
  const std::set<pid_t> below = live_descendants(self);
  for (const pid_t pid : below) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    ProcessInfo now;
    if (read_process(pid, now) && !now.ended && (now.parent == self || below.contains(now.parent))) {
      const bool in_group = group > 0 && now.group == group;
      if (in_group && !group_signalled) group_signalled = ::kill(-group, sig) == 0;
      if (!in_group || !group_signalled) ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    }
    ::close(pidfd);
  }
}

// Reaps every child that has ended, noting the game's status; false once no child is left.
bool reap(pid_t game, int& game_status) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) return true;
    if (done == game) game_status = status;
  }
}

// Pass after pass until the keeper has no child left. Every process of the game is below the
// keeper (orphans come to it), so that is the one sure sign that none is left; a pass itself may
// see none while a chain of short-lived processes goes on, each born after the look went by.
// The pause lets the killed ones die before the next look; it grows, so that a process that
// cannot die yet (stuck in the kernel) is not looked for a hundred times a second.
void end_game(pid_t game, int& game_status) {
  long pause_ns = 10'000'000;
  do {
    signal_game(SIGKILL, game, game_status < 0);
    const timespec pause{0, pause_ns};
    ::nanosleep(&pause, nullptr);
    pause_ns = std::min(pause_ns * 2, 160'000'000L);
  } while (reap(game, game_status));
}

void report(const std::string& text) {
  (void)!::write(keeper::kChannelFd, text.data(), text.size());
  ::close(keeper::kChannelFd);
}

// True once the launcher says go; false when it gave up on the launch.
bool wait_for_go() {
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(keeper::kChannelFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && byte == keeper::kGoByte;
  }
}

int start_game(char** argv, pid_t& game) {
  pelmoran::ports::SpawnAttr attr;
  if (int rc = attr.set_game_defaults(); rc != 0) return rc;
  return ::posix_spawn(&game, argv[0], nullptr, &attr.attr, argv, environ);
}

}  // namespace

namespace pelmoran::ports::keeper {

int run(int argc, char** argv) {
  // The image the launcher ran this from is not the game's to inherit.
  ::close(keeper::kImageFd);
  if (argc < 2) return keeper::kNotStarted;
  ::fcntl(keeper::kChannelFd, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_NAME, "pelmoran-keeper");
  sigset_t handled;
  sigemptyset(&handled);
  for (const int sig : {SIGCHLD, SIGTERM, keeper::kForceSignal}) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  if (!wait_for_go()) return keeper::kNotStarted;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    report(keeper::failed_text(errno));
    return keeper::kNotStarted;
  }
  pid_t game = 0;
  if (const int rc = start_game(argv + 1, game); rc != 0) {
    report(keeper::failed_text(rc));
    return keeper::kNotStarted;
  }
  report(keeper::started_text(game));

  int game_status = -1;
  for (;;) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&handled, &info);
    if (sig == SIGTERM) {
      signal_game(SIGTERM, game, game_status < 0);
    } else if (sig == keeper::kForceSignal) {
      end_game(game, game_status);
    }
    if (!reap(game, game_status)) break;
  }
  if (game_status < 0) return keeper::kNotStarted;
  return WIFEXITED(game_status) ? WEXITSTATUS(game_status) : 128 + WTERMSIG(game_status);
}

}  // namespace pelmoran::ports::keeper

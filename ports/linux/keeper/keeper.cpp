#include "ports/linux/keeper/keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ports/linux/game_cgroup.h"
#include "ports/linux/keeper_protocol.h"
#include "ports/linux/process_table.h"
#include "ports/linux/spawn_attributes.h"

extern char** environ;

namespace {

namespace keeper = pelmoran::ports::keeper;
using pelmoran::ports::CgroupFolder;
using pelmoran::ports::read_process_stat;

// What the keeper holds of the game.
struct Game {
  pid_t first = 0;  // the game's first process
  int status = -1;  // its wait status once reaped
  // The game's process group, named by the keeper's own id while the keeper stays outside it: the
  // number cannot pass to anyone else while the keeper lives, or while the launcher has not reaped
  // it, however many of the game's processes come and go. 0 where that could not be set up.
  pid_t group = 0;
  CgroupFolder cgroup;  // the game's own cgroup, where the session delegates one
};

// The live processes below the keeper. Orphans of the game come to the keeper, whatever group or
// session they moved to, so each is a child of the keeper or of one below it. The kernel's lists
// of children are read where it keeps them; elsewhere all of /proc is.
std::set<pid_t> live_descendants(pid_t root) {
  static const bool listed = pelmoran::ports::listed_children(root).has_value();
  std::map<pid_t, std::vector<pid_t>> children;
  if (!listed) {
    for (const pid_t pid : pelmoran::ports::all_process_ids()) {
      if (const auto stat = read_process_stat(pid)) children[stat->parent].push_back(pid);
    }
  }
  std::set<pid_t> below;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    const auto kids =
        listed ? pelmoran::ports::listed_children(parent).value_or(std::vector<pid_t>{}) : children[parent];
    for (const pid_t child : kids) {
      if (below.insert(child).second) todo.push_back(child);
    }
  }
  std::erase_if(below, [](pid_t pid) {
    const auto stat = read_process_stat(pid);
    return !stat || stat->ended;
  });
  return below;
}

// Sends `sig` to every live process of the game. The game's group gets it at once: a fork under
// way cannot slip past a group signal, so a chain of short-lived processes that stays in the group
// cannot outrun it. Every other process below the keeper is pinned by a pidfd and its parent read
// again after that, so a number that an unrelated process took over in the meantime is never
// signalled.
void signal_game(int sig, const Game& game) {
  const bool group_signalled = game.group > 0 && ::kill(-game.group, sig) == 0;
  const pid_t self = ::getpid();
  const std::set<pid_t> below = live_descendants(self);
  for (const pid_t pid : below) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    const auto now = read_process_stat(pid);
    if (now && !now->ended && (now->parent == self || below.contains(now->parent)) &&
        !(group_signalled && now->group == game.group)) {
      ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    }
    ::close(pidfd);
  }
}

// Reaps every child that has ended, noting the game's status; false once no child is left.
bool reap(Game& game) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) return true;
    if (done == game.first) game.status = status;
  }
}

// Pass after pass until the keeper has no child left. Every process of the game is below the
// keeper (orphans come to it), so that is the one sure sign that none is left; a pass itself may
// see none while a chain of short-lived processes that left the group goes on, each born after
// the look went by. The game's own cgroup, where there is one, ends all of it at once first.
// The pause lets the killed ones die before the next look; it grows, so that a process that
// cannot die yet (stuck in the kernel) is not looked for a hundred times a second.
void end_game(Game& game) {
  game.cgroup.kill_all();
  long pause_ns = 10'000'000;
  do {
    signal_game(SIGKILL, game);
    const timespec pause{0, pause_ns};
    ::nanosleep(&pause, nullptr);
    pause_ns = std::min(pause_ns * 2, 160'000'000L);
  } while (reap(game));
}

void report(const std::string& text) {
  (void)!::write(keeper::kChannelFd, text.data(), text.size());
  ::close(keeper::kChannelFd);
}

enum class Go { kNo, kYes, kInScope };

// What the launcher says once it is ready; kNo when it gave up on the launch.
Go wait_for_go() {
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(keeper::kChannelFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return Go::kNo;
    if (byte == keeper::kGoByte) return Go::kYes;
    return byte == keeper::kGoInScopeByte ? Go::kInScope : Go::kNo;
  }
}

// Starts the game in a process group of its own that bears the keeper's id, then steps out of
// that group, back to the one the keeper was started in. Inside a scope of its own the keeper
// starts the game in the scope's folder `game` and then steps back out of that too, so that
// ending the folder's processes never ends the keeper. 0, or the error of the start.
int start_game(char** argv, Game& game, bool in_scope) {
  // 0 where the group's leader lives outside this PID namespace: the keeper could not step back
  // into it, and would end with the game's group. The game then gets a group of its own.
  const pid_t birth_group = ::getpgrp();
  const bool own_group = birth_group > 0 && ::setpgid(0, 0) == 0;
  const CgroupFolder scope = in_scope ? CgroupFolder::own() : CgroupFolder();
  CgroupFolder game_cgroup = scope.make_child("game");
  if (!game_cgroup.move_self_in()) game_cgroup = CgroupFolder();

  pelmoran::ports::SpawnAttr attr;
  int rc = attr.set_game_defaults(own_group ? ::getpid() : 0);
  if (rc == 0) rc = ::posix_spawn(&game.first, argv[0], nullptr, &attr.attr, argv, environ);

  if (game_cgroup.valid() && !scope.move_self_in()) game_cgroup = CgroupFolder();
  game.cgroup = std::move(game_cgroup);
  game.group = own_group && ::setpgid(0, birth_group) == 0 ? ::getpid() : 0;
  return rc;
}

// Signals that would reach the keeper through the launcher's process group or terminal and end
// it before the game: the game itself starts with every signal at its default again.
void ignore_terminal_signals() {
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) ::signal(sig, SIG_IGN);
}

// Until the last process of the game has ended: passes the close request on, ends everything on
// the forced end, and reaps.
void keep(Game& game, const sigset_t& handled) {
  for (;;) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&handled, &info);
    if (sig == SIGTERM) {
      signal_game(SIGTERM, game);
    } else if (sig == keeper::kForceSignal) {
      end_game(game);
    }
    if (!reap(game)) return;
  }
}

}  // namespace

namespace pelmoran::ports::keeper {

int run(int argc, char** argv) {
  // The image the launcher ran this from is not the game's to inherit.
  ::close(keeper::kImageFd);
  if (argc < 2) return keeper::kNotStarted;
  ::fcntl(keeper::kChannelFd, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_NAME, "pelmoran-keeper");
  ignore_terminal_signals();
  sigset_t handled;
  sigemptyset(&handled);
  for (const int sig : {SIGCHLD, SIGTERM, keeper::kForceSignal}) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  const Go go = wait_for_go();
  if (go == Go::kNo) return keeper::kNotStarted;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    report(keeper::failed_text(errno));
    return keeper::kNotStarted;
  }
  Game game;
  if (const int rc = start_game(argv + 1, game, go == Go::kInScope); rc != 0) {
    report(keeper::failed_text(rc));
    return keeper::kNotStarted;
  }
  report(keeper::started_text(game.first));

  keep(game, handled);
  if (game.status < 0) return keeper::kNotStarted;
  return WIFEXITED(game.status) ? WEXITSTATUS(game.status) : 128 + WTERMSIG(game.status);
}

}  // namespace pelmoran::ports::keeper

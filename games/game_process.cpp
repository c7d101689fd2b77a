/*
 * Starts a game with posix_spawn in a new process group of its own, with every signal reset to
 * default and nothing blocked, and an environment made from the inherited one plus the requested
 * changes. The child is then held through a pidfd. signal and kill_group act only while reaped_ is
 * false under mutex_. wait_exit first waits without reaping, then reaps under the same mutex, so
 * no signal goes out after the process id could be reused. wait_reaped_for lets other threads
 * wait, with a bound, for that reap.
 */
#include "games/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <string_view>

// The process's inherited environment, handed to build_environment as its base list.
extern char** environ;

namespace pelmoran::games {
namespace {

// Owners of the posix_spawn attribute objects, destroyed on every path.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// An entry with no '=' counts as its own name as a whole.
std::string_view env_name(std::string_view entry) {
  const auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// A signal death maps to 128 plus the signal number, for example signal 9 gives 137; any other
// si_code, such as a stop, has no exit code.
std::optional<std::int32_t> exit_code_of(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED: return static_cast<std::int32_t>(info.si_status);
    case CLD_KILLED:
    case CLD_DUMPED: return static_cast<std::int32_t>(128 + info.si_status);
    default: return std::nullopt;
  }
}

// Retries only on EINTR, clearing info before each try; returns 0 on success, otherwise the errno
// of the failed call.
int waitid_retry(int pidfd, siginfo_t& info, int options) {
  int rc;
  do {
    info = {};
    rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, options);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

// Drops every inherited entry whose name is in set or unset, then appends set in its given order.
// For example, A=1 and B=2 with set A=3 and unset B give just A=3. A null inherited list yields
// only the set pairs; a key given twice in set is appended twice.
std::vector<std::string> build_environment(char** inherited,
                                           const std::vector<std::pair<std::string, std::string>>& set,
                                           const std::vector<std::string>& unset) {
  std::vector<std::string> out;
  for (char** entry = inherited; entry && *entry; ++entry) {
    const std::string_view name = env_name(*entry);
    bool drop = false;
    for (const auto& [key, value] : set) drop = drop || name == key;
    for (const auto& key : unset) drop = drop || name == key;
    if (!drop) out.emplace_back(*entry);
  }
  for (const auto& [key, value] : set) out.push_back(key + "=" + value);
  return out;
}

Result<std::shared_ptr<GameProcess>, int> GameProcess::spawn(const SpawnRequest& request) {
  std::vector<std::string> argv_text;
  argv_text.push_back(request.executable.string());
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  // argv and envp point into argv_text and env_text, so those vectors must outlive the posix_spawn
  // call below.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text = build_environment(environ, request.set_env, request.unset_env);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  FileActions actions;
  // The child changes into working_dir before exec; any failure returns the error code.
  if (int rc = posix_spawn_file_actions_addchdir_np(&actions.actions, request.working_dir.c_str()); rc != 0) {
    return err(rc);
  }
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  // The game must not inherit the launcher's sockets, pipes or files.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3); rc != 0) return err(rc);
#endif

  SpawnAttr attr;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // A process group of 0 makes the child lead a new group whose id is its pid, which is the group
  // that kill_group signals through -pid_.
  const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (int rc = posix_spawnattr_setflags(&attr.attr, flags); rc != 0) return err(rc);
  if (int rc = posix_spawnattr_setpgroup(&attr.attr, 0); rc != 0) return err(rc);
  if (int rc = posix_spawnattr_setsigdefault(&attr.attr, &all); rc != 0) return err(rc);
  if (int rc = posix_spawnattr_setsigmask(&attr.attr, &none); rc != 0) return err(rc);

  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the executable path is used as given, with no PATH search.
  if (int rc = ::posix_spawn(&pid, argv_text[0].c_str(), &actions.actions, &attr.attr, argv.data(), envp.data());
      rc != 0) {
    return err(rc);
  }

  // Our own un-reaped child: its id cannot be reused before the pidfd (close-on-exec) refers to it.
  const int pidfd = ::pidfd_open(pid, 0);
  // errno is saved before kill and waitpid can overwrite it; the child is killed and reaped so no
  // zombie is left behind.
  if (pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return err(error);
  }
  return std::make_shared<GameProcess>(pid, core::UniqueFd(pidfd));
}

// Once reaped_ is set no signal is sent, since the pid is no longer held by a zombie.
void GameProcess::signal(int sig) {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  ::pidfd_send_signal(pidfd_.get(), sig, nullptr, 0);
}

// The whole group gets SIGKILL through the negative pid, then the leader gets it again through its
// pidfd.
void GameProcess::kill_group() {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
}

// Returns nullopt when either wait fails or the child did not exit or die by a signal; reaped_ is
// set in every case.
std::optional<std::int32_t> GameProcess::wait_exit() {
  siginfo_t info;
  // Wait without reaping: the zombie keeps the id (and so the group id) ours while a stop may
  // still signal the group.
  const int wait_error = waitid_retry(pidfd_.get(), info, WEXITED | WNOWAIT);
  std::optional<std::int32_t> code;
  {
    std::lock_guard lock(mutex_);
    // Reaping under the mutex means signal and kill_group run either before the reap or after
    // reaped_ is set, never in between.
    if (wait_error == 0 && waitid_retry(pidfd_.get(), info, WEXITED) == 0) code = exit_code_of(info);
    reaped_ = true;
  }
  // Wakes threads blocked in wait_reaped_for.
  reaped_cv_.notify_all();
  return code;
}

// True once wait_exit has reaped the child, false if timeout passes first.
bool GameProcess::wait_reaped_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return reaped_cv_.wait_for(lock, timeout, [this] { return reaped_; });
}

}  // namespace pelmoran::games

#include "ports/process.h"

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
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "ports/unique_fd.h"

extern char** environ;

namespace pelmoran::ports {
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

std::string_view env_name(std::string_view entry) {
  const auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>>& set,
                                           const std::vector<std::string>& unset) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view name = env_name(*entry);
    bool drop = false;
    for (const auto& [key, value] : set) drop = drop || name == key;
    for (const auto& key : unset) drop = drop || name == key;
    if (!drop) out.emplace_back(*entry);
  }
  for (const auto& [key, value] : set) out.push_back(key + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The started program must not inherit the launcher's sockets, pipes or files.
int close_inherited(FileActions& actions) {
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  return posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
#else
  (void)actions;
  return 0;
#endif
}

std::optional<std::int32_t> exit_code_of(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED: return static_cast<std::int32_t>(info.si_status);
    case CLD_KILLED:
    case CLD_DUMPED: return static_cast<std::int32_t>(128 + info.si_status);
    default: return std::nullopt;
  }
}

int waitid_retry(int pidfd, siginfo_t& info, int options) {
  int rc;
  do {
    info = {};
    rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, options);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The game runs in a process group of its own; its pidfd names it for signals and waits, so no
// signal can reach a process that reused its id.
class LinuxGameProcess final : public GameProcess {
 public:
  LinuxGameProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  void request_stop() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    ::pidfd_send_signal(pidfd_.get(), SIGTERM, nullptr, 0);
  }

  // The group (its children that stayed in it) and the game, while the game has not been
  // reaped: until then its id cannot name any other group.
  void kill_all() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
  }

  std::optional<std::int32_t> wait_exit() override {
    siginfo_t info;
    // Wait without reaping: the zombie keeps the id (and so the group id) ours while a stop may
    // still signal the group.
    const int wait_error = waitid_retry(pidfd_.get(), info, WEXITED | WNOWAIT);
    std::optional<std::int32_t> code;
    {
      std::lock_guard lock(mutex_);
      if (wait_error == 0 && waitid_retry(pidfd_.get(), info, WEXITED) == 0) code = exit_code_of(info);
      reaped_ = true;
    }
    reaped_cv_.notify_all();
    return code;
  }

  bool wait_reaped_for(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return reaped_cv_.wait_for(lock, timeout, [this] { return reaped_; });
  }

 private:
  const pid_t pid_;
  UniqueFd pidfd_;
  std::mutex mutex_;
  std::condition_variable reaped_cv_;
  bool reaped_ = false;  // once true the id may belong to someone else: no more signals
};

}  // namespace

Result<std::shared_ptr<GameProcess>> spawn_game(const SpawnRequest& request) {
  std::vector<std::string> argv_text;
  argv_text.push_back(request.executable.string());
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv = pointers(argv_text);
  std::vector<std::string> env_text = build_environment(request.set_env, request.unset_env);
  std::vector<char*> envp = pointers(env_text);

  FileActions actions;
  if (int rc = posix_spawn_file_actions_addchdir_np(&actions.actions, request.working_dir.c_str()); rc != 0) {
    return err(Error::io(rc));
  }
  if (int rc = close_inherited(actions); rc != 0) return err(Error::io(rc));

  SpawnAttr attr;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (int rc = posix_spawnattr_setflags(&attr.attr, flags); rc != 0) return err(Error::io(rc));
  if (int rc = posix_spawnattr_setpgroup(&attr.attr, 0); rc != 0) return err(Error::io(rc));
  if (int rc = posix_spawnattr_setsigdefault(&attr.attr, &all); rc != 0) return err(Error::io(rc));
  if (int rc = posix_spawnattr_setsigmask(&attr.attr, &none); rc != 0) return err(Error::io(rc));

  pid_t pid = 0;
  if (int rc = ::posix_spawn(&pid, argv_text[0].c_str(), &actions.actions, &attr.attr, argv.data(), envp.data());
      rc != 0) {
    return err(Error::io(rc));
  }

  // Our own un-reaped child: its id cannot be reused before the pidfd (close-on-exec) refers to it.
  const int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    reap(pid);
    return err(Error::io(error));
  }
  return std::shared_ptr<GameProcess>(std::make_shared<LinuxGameProcess>(pid, UniqueFd(pidfd)));
}

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Result<void> spawn_detached(const std::vector<std::string>& argv_in) {
  if (argv_in.empty()) return err(Error::io(EINVAL));
  std::vector<std::string> argv_text = argv_in;
  std::vector<char*> argv = pointers(argv_text);
  FileActions actions;
  if (int rc = close_inherited(actions); rc != 0) return err(Error::io(rc));
  pid_t pid = 0;
  if (int rc = ::posix_spawnp(&pid, argv_text[0].c_str(), &actions.actions, nullptr, argv.data(), environ); rc != 0) {
    return err(Error::io(rc));
  }
  try {
    std::thread(reap, pid).detach();
  } catch (const std::system_error&) {
    // Without a reaper the finished program stays a zombie until the launcher exits; harmless,
    // and the program did start.
  }
  return {};
}

}  // namespace pelmoran::ports

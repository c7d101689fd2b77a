#include "ports/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "ports/linux/child_wait.h"
#include "ports/linux/game_cgroup.h"
#include "ports/linux/game_leftovers.h"
#include "ports/linux/keeper_image.h"
#include "ports/linux/keeper_protocol.h"
#include "ports/linux/keeper_role.h"
#include "ports/linux/marked_processes.h"
#include "ports/linux/session_bus.h"
#include "ports/linux/spawn_attributes.h"
#include "ports/linux/tracked_game.h"
#include "ports/linux/user_scope.h"
#include "ports/unique_fd.h"

extern char** environ;

namespace pelmoran::ports {
namespace {

// Descriptors handed to the keeper are first moved above the ones it receives them as, so that
// placing one never overwrites the other.
constexpr int kAboveKeeperFds = 10;
// Kernels from 6.3 on may refuse to run a memfd not made executable; older ones refuse the flag.
constexpr unsigned kMemfdExec = 0x0010U;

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

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

UniqueFd move_above_keeper_fds(int fd) {
  UniqueFd out(::fcntl(fd, F_DUPFD_CLOEXEC, kAboveKeeperFds));
  ::close(fd);
  return out;
}

// A sealed in-memory copy of the keeper's program; invalid when the system gives none.
UniqueFd make_keeper_image() {
  int made = ::memfd_create("pelmoran-game-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
  if (made < 0 && errno == EINVAL) made = ::memfd_create("pelmoran-game-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (made < 0) return {};
  UniqueFd image = move_above_keeper_fds(made);
  const auto bytes = game_keeper_image();
  std::size_t written = 0;
  while (image.valid() && written < bytes.size()) {
    const ssize_t n = ::write(image.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    written += static_cast<std::size_t>(n);
  }
  if (!image.valid() ||
      ::fcntl(image.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
    return {};
  }
  return image;
}

// Made once, kept for the life of the process. Where the system gives no executable memfd, the
// launcher's own program serves, started in the keeper's role.
int keeper_image_fd() {
  static const UniqueFd image = make_keeper_image();
  return image.valid() ? image.get() : own_program_fd();
}

std::string read_to_end(int fd) {
  std::string out;
  char buffer[64];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || out.size() > 64) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

struct Command {
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  MarkedProcesses marked;
};

// Starts the game alone; the keeper could not be started.
Result<std::shared_ptr<GameProcess>> spawn_alone(const SpawnRequest& request, Command& command) {
  std::vector<char*> argv = pointers(command.argv_text);
  std::vector<char*> envp = pointers(command.env_text);
  FileActions actions;
  if (int rc = posix_spawn_file_actions_addchdir_np(&actions.actions, request.working_dir.c_str()); rc != 0) {
    return err(Error::io(rc));
  }
  if (int rc = close_inherited(actions); rc != 0) return err(Error::io(rc));
  SpawnAttr attr;
  if (int rc = attr.set_game_defaults(); rc != 0) return err(Error::io(rc));

  pid_t pid = 0;
  if (int rc = ::posix_spawn(&pid, argv[0], &actions.actions, &attr.attr, argv.data(), envp.data()); rc != 0) {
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
  // Our own child leads the game's group, and is not reaped before the end: the group's number
  // stays the game's.
  return std::shared_ptr<GameProcess>(std::make_shared<TrackedGame>(pid, UniqueFd(pidfd), GameHolder::kOwnGame,
                                                                    GameLeftovers(command.marked, pid, {})));
}

// Starts the keeper from its in-memory image, puts it into a scope of its own where the user's
// systemd manager runs, then lets it start the game. Nothing when the keeper itself cannot run.
// The keeper starts in the launcher's process group and gives the game a group named by its own
// id, which it stays out of.
std::optional<Result<std::shared_ptr<GameProcess>>> spawn_kept(const SpawnRequest& request, Command& command) {
  const int image = keeper_image_fd();
  if (image < 0) return std::nullopt;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return err(Error::io(errno));
  UniqueFd channel(pair[0]);
  UniqueFd keeper_end = move_above_keeper_fds(pair[1]);
  if (!keeper_end.valid()) return err(Error::io(errno));

  std::vector<std::string> argv_text = {"pelmoran-game-keeper"};
  argv_text.insert(argv_text.end(), command.argv_text.begin(), command.argv_text.end());
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(command.env_text);
  FileActions actions;
  if (int rc = posix_spawn_file_actions_addchdir_np(&actions.actions, request.working_dir.c_str()); rc != 0) {
    return err(Error::io(rc));
  }
  if (int rc = posix_spawn_file_actions_adddup2(&actions.actions, keeper_end.get(), keeper::kChannelFd); rc != 0) {
    return err(Error::io(rc));
  }
  if (int rc = posix_spawn_file_actions_adddup2(&actions.actions, image, keeper::kImageFd); rc != 0) {
    return err(Error::io(rc));
  }
  if (int rc = close_inherited(actions, keeper::kImageFd + 1); rc != 0) return err(Error::io(rc));
  SpawnAttr attr;
  if (int rc = attr.set_signal_defaults(); rc != 0) return err(Error::io(rc));

  pid_t keeper_pid = 0;
  const std::string image_path = "/proc/self/fd/" + std::to_string(keeper::kImageFd);
  if (::posix_spawn(&keeper_pid, image_path.c_str(), &actions.actions, &attr.attr, argv.data(), envp.data()) != 0) {
    return std::nullopt;
  }
  keeper_end.reset();
  const int pidfd = ::pidfd_open(keeper_pid, 0);
  if (pidfd < 0) {
    const int error = errno;
    ::kill(keeper_pid, SIGKILL);  // it has not started the game yet
    reap(keeper_pid);
    return err(Error::io(error));
  }
  UniqueFd keeper_fd(pidfd);

  // Before the game starts, so that everything it starts is born inside the scope.
  const bool in_scope = place_in_user_scope(ScopeRequest{session_bus_address(), game_scope_name(keeper_pid),
                                                         "Pelmoran game " + request.executable.filename().string(),
                                                         keeper_pid, request.scope_wait});
  const char go = in_scope ? keeper::kGoInScopeByte : keeper::kGoByte;
  (void)!::send(channel.get(), &go, 1, MSG_NOSIGNAL);
  const auto report = keeper::parse_report(read_to_end(channel.get()));
  if (report && report->started > 0) {
    // The keeper is not reaped before the end: its id, which names the game's group, stays ours.
    GameLeftovers leftovers(command.marked, keeper_pid, CgroupFolder::of_games_keeper(keeper_pid));
    return std::shared_ptr<GameProcess>(std::make_shared<TrackedGame>(report->started, std::move(keeper_fd),
                                                                      GameHolder::kOwnKeeper, std::move(leftovers)));
  }
  // A game that started but cannot be watched must not run on untracked: the keeper ends it.
  if (!report) ::pidfd_send_signal(keeper_fd.get(), keeper::kForceSignal, nullptr, 0);
  reap(keeper_pid);
  return err(Error::io(report ? report->error : EIO));
}

}  // namespace

Result<std::shared_ptr<GameProcess>> spawn_game(const SpawnRequest& request) {
  Command command;
  command.argv_text.push_back(request.executable.string());
  command.argv_text.insert(command.argv_text.end(), request.args.begin(), request.args.end());
  // The launcher's own bus address may have been set aside at start-up (a silent bus); the game
  // gets the one the launcher was given.
  auto set_env = request.set_env;
  auto unset_env = request.unset_env;
  if (const GivenSessionBus bus = given_session_bus(); bus.silenced) {
    const auto named = [](const auto& entry) { return entry.first == "DBUS_SESSION_BUS_ADDRESS"; };
    if (std::none_of(set_env.begin(), set_env.end(), named)) {
      if (bus.address) {
        set_env.insert(set_env.begin(), {"DBUS_SESSION_BUS_ADDRESS", *bus.address});
      } else {
        unset_env.push_back("DBUS_SESSION_BUS_ADDRESS");
      }
    }
  }
  command.env_text = build_environment(set_env, unset_env);
  for (const auto& [name, value] : request.set_env) {
    if (!request.mark_variable.empty() && name == request.mark_variable)
      command.marked = MarkedProcesses(name + "=" + value);
  }
  if (auto kept = spawn_kept(request, command)) return std::move(*kept);
  return spawn_alone(request, command);
}

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace pelmoran::ports

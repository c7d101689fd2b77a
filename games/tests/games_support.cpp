/*
 * Implements the launch tests' helpers: a polling wait, an event recorder whose waiters sleep on a
 * condition variable, a presence recorder, a test launcher whose services resolve slugs under its
 * root, and fake installs that save a matching install record. RecordingHost and FakePresence each
 * guard their list with their own mutex, so watcher threads may emit while a test reads. The
 * remaining helpers talk to loopback sockets, check handoff addresses, spawn programs and read
 * /proc to tell which processes still live.
 */
#include "games/tests/games_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

#include "core/install_state.h"
#include "core/paths.h"
#include "games/handoff_server.h"

// Spawned children get the current environment, including a PATH a test changed with setenv.
extern char** environ;

namespace pelmoran::games::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Past the deadline `done` is asked once more, so a condition that turned true during the last
    // sleep still counts.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void RecordingHost::emit(std::string_view event, const nlohmann::json& payload) {
  record(std::string(event), payload.dump());
}

void RecordingHost::emit_to(std::string_view, std::string_view event, const nlohmann::json& payload) {
  record(std::string(event), payload.dump());
}

void RecordingHost::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
  record(std::string(event), payload.dump());
}

void RecordingHost::record(std::string event, std::string payload) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::move(event), std::move(payload));
  }
  // Waiters are woken after the lock is released, so they do not block at once on the mutex.
  cv_.notify_all();
}

std::vector<std::pair<std::string, std::string>> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool RecordingHost::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked after each wake, so spurious wakeups do not end the wait; a count
  // of 0 returns true at once, and the answer is false when the timeout passes with fewer events.
  return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

RecordingHost& leaked_host() {
  // Watcher threads may outlive a test: the hosts stay reachable (and alive) until the process
  // ends, so neither a late event nor the leak checker trips over them.
  static auto* hosts = new std::vector<std::unique_ptr<RecordingHost>>();
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // The vector may move its unique_ptrs as it grows, but the hosts they point to stay put, so the
  // returned reference stays valid.
  return *hosts->emplace_back(std::make_unique<RecordingHost>());
}

bool FakePresence::send(discord::PresenceCommand cmd) {
  std::lock_guard lock(mutex_);
  // Only details and restart_timer are kept, and the send is always reported as delivered.
  sent_.emplace_back(cmd.details, cmd.restart_timer);
  return true;
}

std::vector<std::pair<std::string, bool>> FakePresence::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

LauncherServices TestLauncher::services() {
  LauncherServices out;
  // Root is captured by value and the slug rule is checked before joining, so "a/b" or "Demo"
  // answer "bad slug" and never reach the disk.
  out.game_dir = [root = root](std::string_view slug) -> Result<std::filesystem::path> {
    if (!core::is_valid_slug(slug)) return err(Error::other("bad slug"));
    return root / slug;
  };
  out.running = running;
  out.installs = &installs;
  out.presence = presence;
  // The atomic is read at each call, so a test that switches discord_rpc affects later calls on
  // services already handed out.
  out.discord_rpc = [this] { return discord_rpc.load(); };
  return out;
}

std::shared_ptr<TestLauncher> make_state(const std::filesystem::path& library, bool discord_rpc) {
  auto state = std::make_shared<TestLauncher>();
  state->root = library;
  state->discord_rpc = discord_rpc;
  return state;
}

namespace {

void install_game(const std::filesystem::path& game_dir, const FakeGameSpec& spec, const std::string* script) {
  const auto exe = game_dir / spec.executable;
  std::filesystem::create_directories(exe.parent_path());
  if (script) {
    write_file(exe, *script);
  } else {
    std::filesystem::copy_file(PELMORAN_FAKE_GAME, exe, std::filesystem::copy_options::overwrite_existing);
  }
  ::chmod(exe.c_str(), 0644);
  // Extra files are written after the executable, so an extra file at the executable's path
  // replaces it.
  for (const auto& [path, bytes] : spec.extra_files) write_file(game_dir / path, bytes);

  core::InstallState state;
  state.game = game_dir.filename().string();
  state.branch = "main";
  state.build_id = "b1";
  state.version = "1.0";
  state.executable = spec.executable;
  state.args = spec.args;
  state.complete = spec.complete;
  // Size and mtime come from stat of the written file, with a fixed 64-character string in the
  // second field; a failed stat leaves the zeroed struct, recording size 0.
  auto record = [&](const std::string& path) {
    struct stat st {};
    ::stat((game_dir / path).c_str(), &st);
    state.files[path] =
        core::LocalFile{static_cast<std::uint64_t>(st.st_size), std::string(64, 'a'), core::mtime_of(st)};
  };
  // The executable and each extra file are recorded: the "full" spec lists bin/game, data/a.pak
  // and bin/libpelmoran_sdk.so, which is why its uninstall answers 3.
  record(spec.executable);
  for (const auto& [path, bytes] : spec.extra_files) record(path);
  // Throwing aborts the test's setup instead of leaving a folder without a record.
  if (!core::save_state(state, game_dir)) throw std::runtime_error("save_state");
}

}  // namespace

void install_fake_game(const std::filesystem::path& game_dir, const FakeGameSpec& spec) {
  install_game(game_dir, spec, nullptr);
}

void install_script_game(const std::filesystem::path& game_dir, const FakeGameSpec& spec, const std::string& script) {
  install_game(game_dir, spec, &script);
}

int connect_loopback(unsigned port) {
  // SOCK_CLOEXEC keeps the socket out of programs the test spawns; a failed socket() also ends as
  // -1 through the failing connect.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> http_exchange(unsigned port, const std::string& request) {
  const int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  // A server that never answers fails the test instead of hanging it.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string_view rest = request;
  // send may take only part of the request, so the rest is sent in a loop; an error stops it with
  // the remainder unsent.
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  std::string response;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return response;
}

bool can_connect(unsigned port) {
  const int fd = connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::pair<unsigned, std::string> split_address(const std::string& address) {
  const auto colon = address.find(':');
  const auto slash = address.find('/');
  return {static_cast<unsigned>(std::stoul(address.substr(colon + 1, slash - colon - 1))), address.substr(slash)};
}

bool is_handoff_address(const std::string& address) {
  const std::string_view prefix = "127.0.0.1:";
  if (address.rfind(prefix, 0) != 0) return false;
  const auto slash = address.find('/');
  // A slash right after the prefix means an empty port; the digits are checked for form only, not
  // for range.
  if (slash == std::string::npos || slash == prefix.size()) return false;
  for (std::size_t i = prefix.size(); i < slash; ++i) {
    if (address[i] < '0' || address[i] > '9') return false;
  }
  const std::string token = address.substr(slash + 1);
  return token.size() == kTokenLength && token.find_first_not_of(kTokenAlphabet) == std::string::npos;
}

std::pair<int, std::string> run_capture(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {-1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A dup2 target does not inherit close-on-exec, so only standard output survives into the child;
  // both pipe ends opened with O_CLOEXEC close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(pipe_fds[0]);
  if (rc != 0) return {-1, {}};
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal reports -1, as do a failed pipe or spawn; standard error is not
  // captured.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

using core::testing::read_proc_file;

bool process_gone(int pid) {
  const auto stat_text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat_text) return true;
  const std::string& content = *stat_text;
  // The state follows the command name in parentheses.
  const auto close = content.rfind(')');
  // The name may hold ')' or spaces, so the last ')' is used: in "1234 (sh) S 1", close is 8 and
  // content[10] is 'S', alive. 'Z' and 'X' count as gone, as does an unreadable file.
  return close == std::string::npos || close + 2 >= content.size() || content[close + 2] == 'Z' ||
         content[close + 2] == 'X';
}

std::vector<int> processes_with_command(const std::string& part) {
  std::vector<int> out;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  // A failed iteration stops the scan with the pids found so far.
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == self) continue;
    // A process that vanished mid-scan reads as empty text and is skipped.
    const std::string text = read_proc_file((it->path() / "cmdline").string()).value_or("");
    const int pid = std::stoi(name);
    if (text.find(part) != std::string::npos && !process_gone(pid)) out.push_back(pid);
  }
  return out;
}

UnrelatedStorm::UnrelatedStorm(int chains, std::chrono::seconds seconds)
    : tag_("--unrelated-storm-" + std::to_string(::getpid()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
  std::vector<std::string> args = {PELMORAN_FAKE_GAME, tag_, "--fork-chain", std::to_string(seconds.count())};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Process group 0 makes each chain's first process a group leader, so the whole chain can be
  // signalled through its number; a failed spawn just leaves fewer chains.
  posix_spawnattr_setpgroup(&attr, 0);
  for (int i = 0; i < chains; ++i) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ) == 0) leaders_.push_back(pid);
  }
  posix_spawnattr_destroy(&attr);
}

UnrelatedStorm::~UnrelatedStorm() {
  for (const int leader : leaders_) {
    ::kill(-leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
  }
}

bool UnrelatedStorm::seen_running() const {
  // Uses wait_until's default bound, hang_bound of 30 seconds.
  return wait_until([&] { return !processes_with_command(tag_).empty(); });
}

std::chrono::milliseconds hang_bound(std::chrono::milliseconds base) {
#ifdef PELMORAN_TEST_TIME_FACTOR
  // Without the definition the bound is returned unchanged.
  return base * PELMORAN_TEST_TIME_FACTOR;
#else
  return base;
#endif
}

}  // namespace pelmoran::games::testing

#include "ports/linux/game_cgroup.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tests/fixture_support.h"
#include "ports/process.h"
#include "ports/tests/bus_support.h"

namespace pelmoran::ports {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, std::chrono::seconds bound = 120s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Empty for a process that has ended, also while its file is read.
std::string proc_file(pid_t pid, const char* name) {
  return core::testing::read_proc_file("/proc/" + std::to_string(pid) + "/" + name).value_or("");
}

std::string cgroup_of(pid_t pid) {
  std::istringstream lines(proc_file(pid, "cgroup"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return {};
}

bool gone(pid_t pid) {
  const std::string stat = proc_file(pid, "stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// Live processes whose command line holds `part`, this one aside.
int live_with_command(const std::string& part) {
  int found = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
    const pid_t pid = std::stoi(name);
    if (proc_file(pid, "cmdline").find(part) != std::string::npos && !gone(pid)) ++found;
  }
  return found;
}

// Where the v2 hierarchy is mounted; empty when it is not.
std::string cgroup2_mount() {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    if (line.find(" - cgroup2 ") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && root == "/") return point;
  }
  return {};
}

// A folder of the v2 hierarchy for the stand-in manager's scopes, removed with the test.
class TestCgroups {
 public:
  TestCgroups() {
    const std::string mount = cgroup2_mount();
    if (mount.empty()) return;
    relative_ = "/pelmoran-test-" + std::to_string(::getpid());
    if (::mkdir((mount + relative_).c_str(), 0755) == 0) path_ = mount + relative_;
  }
  // Innermost first: a cgroup folder goes only once no folder is left in it, and once the kernel
  // has let go of the processes that ended in it, which may come a moment after their end.
  ~TestCgroups() {
    if (path_.empty()) return;
    wait_until(
        [this] {
          std::vector<fs::path> folders;
          std::error_code ec;
          for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec)) folders.push_back(it->path());
          }
          for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
          return ::rmdir(path_.c_str()) == 0 || errno == ENOENT;
        },
        30s);
  }
  TestCgroups(const TestCgroups&) = delete;
  TestCgroups& operator=(const TestCgroups&) = delete;

  const std::string& path() const { return path_; }          // empty: none could be made
  const std::string& relative() const { return relative_; }  // as /proc/<pid>/cgroup names it

 private:
  std::string path_;
  std::string relative_;
};

// Where the session delegates a cgroup to the game, the kernel ends all of it at once and tells
// when none of it is left, whether the keeper lives or was killed: a chain of processes that each
// start the next and end a millisecond later, and a grandchild, none heeding the close request,
// with the game's first process long gone. Played against a stand-in manager that makes real
// cgroups, so only where this test may write to a v2 hierarchy.
TEST(GameCgroup, AGameInAScopeOfItsOwnIsEndedWholeWithOrWithoutItsKeeper) {
  if (const auto why = testing::why_no_stand_in_manager(); !why.empty()) GTEST_SKIP() << why;
  const TestCgroups cgroups;
  if (cgroups.path().empty()) GTEST_SKIP() << "no cgroup v2 hierarchy this test may write to";
  core::testing::TempDir dir;
  testing::Helper bus(testing::private_bus_command(dir.path()), "");
  const std::string address = bus.first_line();
  ASSERT_FALSE(address.empty()) << "the private bus did not start";
  testing::Helper manager(
      {testing::kPython, PELMORAN_STAND_IN_USER_MANAGER, (dir.path() / "record").string(), cgroups.path()},
      "DBUS_SESSION_BUS_ADDRESS=" + address);
  ASSERT_EQ(manager.first_line(), "manager up");
  const char* given_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string kept_bus = given_bus ? given_bus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  for (const bool keeper_killed : {false, true}) {
    SCOPED_TRACE(keeper_killed ? "keeper killed" : "keeper alive");
    const fs::path game_dir = dir.path() / (keeper_killed ? "killed" : "alive");
    fs::create_directories(game_dir);
    SpawnRequest request;
    request.executable = PELMORAN_FAKE_GAME;
    request.args = {"--report",     (game_dir / "report.json").string(),    "--ignore-term",
                    "--grandchild", (game_dir / "grandchild.pid").string(), "--fork-chain",
                    "300"};
    request.working_dir = game_dir;
    request.set_env = {{"PELMORAN_TEST_MARK", game_dir.string()}};
    request.mark_variable = "PELMORAN_TEST_MARK";
    // A loaded machine may take the manager past the launch's usual wait; only a hang reaches this.
    request.scope_wait = 60s;
    auto spawned = spawn_game(request);
    ASSERT_TRUE(spawned) << spawned.error().text();
    const std::shared_ptr<GameProcess> game = std::move(spawned).value();
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
      (void)game->wait_exit();
      ended = true;
    });

    ASSERT_TRUE(
        wait_until([&] { return fs::exists(game_dir / "report.json") && fs::exists(game_dir / "grandchild.pid"); }));
    const auto report = nlohmann::json::parse(core::testing::read_file(game_dir / "report.json"));
    const pid_t keeper = report["ppid"].get<pid_t>();
    const pid_t grandchild = std::stoi(core::testing::read_file(game_dir / "grandchild.pid"));
    const std::string scope = cgroups.relative() + "/" + game_scope_name(keeper);
    EXPECT_EQ(cgroup_of(keeper), scope) << "the keeper is not in the scope made for it";
    EXPECT_EQ(cgroup_of(grandchild), scope + "/game") << "the game is not in a cgroup of its own";
    ASSERT_TRUE(wait_until([&] { return gone(report["pid"].get<pid_t>()); }));
    if (keeper_killed) {
      ASSERT_EQ(::kill(keeper, SIGKILL), 0);
      std::this_thread::sleep_for(1s);  // many times what a look at the cgroup takes
      EXPECT_FALSE(ended) << "called ended while the chain runs";
    }

    game->request_stop();
    game->kill_all();
    EXPECT_TRUE(wait_until([&] { return ended.load(); })) << "the game outlived its forced end";
    watcher.join();
    EXPECT_NE(core::testing::read_file(cgroups.path() + "/" + game_scope_name(keeper) + "/game/cgroup.events")
                  .find("populated 0"),
              std::string::npos);
    // Out of the cgroup comes a moment before a process is seen ended; nobody of ours reaps an
    // orphan once its keeper is killed.
    EXPECT_TRUE(wait_until([&] { return gone(grandchild); }, 30s));
    EXPECT_EQ(live_with_command(game_dir.string()), 0) << "a process of the chain outlived the game's end";
  }
  if (given_bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kept_bus.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace pelmoran::ports

#include "games/stop.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "games/folder_commands.h"
#include "games/tests/games_support.h"

namespace pelmoran::games {
namespace {

using namespace std::chrono_literals;
using testing::FakeGameSpec;
using testing::install_fake_game;

// A game that is a start script: it runs a child without exec, and the child a grandchild in a
// session of its own. Each writes its pid beside the game. With "ignore-term" all three ignore
// the close request.
constexpr const char* kScriptGame = R"(#!/bin/sh
[ "$1" = ignore-term ] && trap '' TERM
echo $$ > script.pid.tmp && mv script.pid.tmp script.pid
sh -c 'setsid sh -c "echo \$\$ > grandchild.pid.tmp && mv grandchild.pid.tmp grandchild.pid; exec sleep 60" &
  echo $$ > child.pid.tmp && mv child.pid.tmp child.pid; wait' &
wait
)";

// A wrapper that starts its child and ends at once; the child runs until told to end (20 s at
// most, so that a child nobody tracks does not outlive a failed run for long).
constexpr const char* kWrapperGame = R"(#!/bin/sh
echo $$ > script.pid.tmp && mv script.pid.tmp script.pid
sh -c 'echo $$ > child.pid.tmp && mv child.pid.tmp child.pid
  i=0; while [ ! -e release ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done' &
exit 3
)";

// Four chains of processes, each of which starts the next and ends a millisecond later, none
// heeding the close request: no process of the game lives long, yet the game never ends by itself.
constexpr const char* kStormGame = R"(#!/bin/sh
trap '' TERM
if [ "$1" = hop ]; then sleep 0.001; exec "$0" hop & exit 0; fi
echo $$ > script.pid.tmp && mv script.pid.tmp script.pid
for i in 1 2 3 4; do "$0" hop & done
wait
)";

// A start script that ignores the close request, with a helper in a session of its own: the
// wrapper game that only its keeper, or its mark, ties together.
constexpr const char* kHelperGame = R"(#!/bin/sh
trap '' TERM
echo $$ > script.pid.tmp && mv script.pid.tmp script.pid
setsid sh -c 'trap "" TERM; echo $$ > child.pid.tmp && mv child.pid.tmp child.pid
  i=0; while [ ! -e release ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done' &
i=0; while [ ! -e release ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done
)";

class StopTest : public ::testing::Test {
 protected:
  std::filesystem::path game_dir() const { return temp.path() / "game"; }

  int read_pid(const std::string& file) const {
    const auto path = game_dir() / file;
    EXPECT_TRUE(testing::wait_until([&] { return std::filesystem::exists(path); }));
    return std::stoi(testing::read_file(path));
  }

  void launch(const std::vector<std::string>& game_args) {
    std::filesystem::remove(game_dir() / "report.json");
    install_fake_game(game_dir(), FakeGameSpec{"game", game_args, {}, true});
    ASSERT_TRUE(launch_game(state->services(), host, LaunchArgs{"game", "Game", "t", "http://127.0.0.1:9"}).ok());
    // The report is written once the game has set up its signals (and started its child).
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(game_dir() / "report.json"); }));
  }

  // Starts a script game and waits until each of `pid_files` is written; their pids.
  std::vector<int> launch_script(const char* script, const std::vector<std::string>& args,
                                 const std::vector<std::string>& pid_files) {
    for (const auto& file : pid_files) std::filesystem::remove(game_dir() / file);
    testing::install_script_game(game_dir(), FakeGameSpec{"start.sh", args, {}, true}, script);
    EXPECT_TRUE(launch_game(state->services(), host, LaunchArgs{"game", "Game", "t", "http://127.0.0.1:9"}).ok());
    std::vector<int> pids;
    for (const auto& file : pid_files) pids.push_back(read_pid(file));
    return pids;
  }

  // The parent's pid from /proc; 0 when it cannot be read.
  static int parent_of(int pid) {
    const std::string text = core::testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto name_end = text.rfind(')');
    int parent = 0;
    if (name_end == std::string::npos || std::sscanf(text.c_str() + name_end + 1, " %*c %d", &parent) != 1) return 0;
    return parent;
  }

  std::string game_exe() const { return (game_dir() / "game").string(); }

  // How long a chain of the fake game goes on by itself: past every bound a test waits for.
  static std::chrono::seconds chain_life() {
    return std::chrono::duration_cast<std::chrono::seconds>(testing::hang_bound(60s)) + 60s;
  }

  // Launches the fake game as a chain of processes, each of which starts the next and ends a
  // millisecond later, none heeding the close request; the pid of its first process, which
  // ends as soon as it has started the chain.
  int launch_chain() {
    launch({"--report", "report.json", "--ignore-term", "--fork-chain", std::to_string(chain_life().count())});
    return nlohmann::json::parse(testing::read_file(game_dir() / "report.json"))["pid"].get<int>();
  }

  // No process of the chain is seen, look after look.
  bool chain_gone() const {
    for (int look = 0; look < 20; ++look) {
      if (!testing::processes_with_command(game_exe()).empty()) return false;
    }
    return true;
  }

  static bool all_gone(const std::vector<int>& pids) {
    return std::all_of(pids.begin(), pids.end(), [](int pid) { return testing::process_gone(pid); });
  }

  testing::TempDir temp;
  std::shared_ptr<testing::TestLauncher> state = testing::make_state(temp.path());
  testing::RecordingHost& host = testing::leaked_host();
};

TEST_F(StopTest, AGameThatIsNotRunningIsRefused) {
  const auto answer = stop_game(state->running, "game");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), Error::other("Игра не запущена"));
}

TEST_F(StopTest, AGameThatClosesWhenAskedIsNotForced) {
  launch({"--report", "report.json", "--sleep-ms", "60000"});
  const auto answer = stop_game(state->running, "game", StopOptions{5s});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), nullptr);
  ASSERT_TRUE(host.wait_for_events(2));
  // Ended by the SIGTERM itself, long before the forced end could come.
  EXPECT_THAT(host.events()[1].second, ::testing::HasSubstr("\"running\":false,\"exit_code\":143,"));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
}

TEST_F(StopTest, AGameThatIgnoresTheRequestIsEndedWithItsChildren) {
  launch({"--report", "report.json", "--ignore-term", "--grandchild", "child.pid", "--sleep-ms", "60000"});
  const int child = read_pid("child.pid");
  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{300ms}).ok());
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array({"game"})) << "still running until the grace ends";
  ASSERT_TRUE(host.wait_for_events(2));
  EXPECT_THAT(host.events()[1].second, ::testing::HasSubstr("\"running\":false,\"exit_code\":137,"));
  EXPECT_TRUE(testing::wait_until([&] { return testing::process_gone(child); })) << "the game's child survived";
}

TEST_F(StopTest, AGameLaunchedAgainIsNotTouchedByTheOldForcedEnd) {
  launch({"--report", "report.json", "--sleep-ms", "60000"});
  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{400ms}).ok());
  ASSERT_TRUE(host.wait_for_events(2));

  launch({"--report", "report.json", "--ignore-term", "--sleep-ms", "60000"});
  const auto second = state->running->find("game");
  ASSERT_TRUE(second);
  // Past the first stop's grace: its escalation must have left the new process alone.
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(testing::process_gone(static_cast<int>(second->pid)));
  EXPECT_EQ(host.events().size(), 3u);

  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{100ms}).ok());
  ASSERT_TRUE(host.wait_for_events(4));
}

// Every process the launch started goes, the grandchild that left the group and the session too;
// the game counts as running until the last of them has ended. The grace is the real one.
TEST_F(StopTest, StopsEveryProcessOfAScriptGame) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::chrono::milliseconds earliest;  // the end comes no sooner
    int exit_code;                       // the script's own
  };
  const Case cases[] = {
      {"closes when asked", {}, 0ms, 128 + SIGTERM},
      {"ignores the request", {"ignore-term"}, 5s, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t seen = host.events().size();
    const auto pids = launch_script(kScriptGame, c.args, {"script.pid", "child.pid", "grandchild.pid"});
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_EQ(::getsid(pids[2]), pids[2]) << "the grandchild has a session of its own";
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(stop_game(state->running, "game").ok());
    if (c.earliest > 0ms) {
      EXPECT_FALSE(host.wait_for_events(seen + 2, c.earliest - 500ms)) << "ended before the grace ran out";
      EXPECT_EQ(running_games(*state->running), nlohmann::json::array({"game"})) << "running while the grace lasts";
      EXPECT_FALSE(all_gone(pids));
    }
    ASSERT_TRUE(host.wait_for_events(seen + 2)) << "the game did not end";
    EXPECT_GE(std::chrono::steady_clock::now() - began, c.earliest) << "forced before the grace ran out";
    EXPECT_TRUE(all_gone(pids)) << "a process of the game outlived its end";
    EXPECT_THAT(host.events()[seen + 1].second,
                ::testing::HasSubstr("\"running\":false,\"exit_code\":" + std::to_string(c.exit_code) + ","));
    EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
  }
}

TEST_F(StopTest, AWrapperThatEndsAtOnceRunsUntilItsChildEnds) {
  const auto pids = launch_script(kWrapperGame, {}, {"script.pid", "child.pid"});
  ASSERT_TRUE(testing::wait_until([&] { return testing::process_gone(pids[0]); }));
  ASSERT_TRUE(host.wait_for_events(1));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array({"game"}));
  EXPECT_EQ(host.events().size(), 1u) << "no end while the child runs";
  const auto again = launch_game(state->services(), host, LaunchArgs{"game", "Game", "t", "http://127.0.0.1:9"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), Error::already_running());

  testing::write_file(game_dir() / "release", "");
  ASSERT_TRUE(host.wait_for_events(2));
  EXPECT_TRUE(testing::process_gone(pids[1]));
  EXPECT_THAT(host.events()[1].second, ::testing::HasSubstr("\"running\":false,\"exit_code\":3,"));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
}

// Processes that are born and end every millisecond: the forced end goes on until none is left.
TEST_F(StopTest, AForkStormEndsAtTheForcedEnd) {
  const auto pids = launch_script(kStormGame, {}, {"script.pid"});
  const std::string script = (game_dir() / "start.sh").string();
  ASSERT_TRUE(testing::wait_until([&] {
    return testing::processes_with_command(script + std::string("\0hop", 4)).size() >= 2;
  })) << "the storm did not start";
  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{300ms}).ok());
  ASSERT_TRUE(host.wait_for_events(2)) << "the game outlived its forced end";
  EXPECT_THAT(testing::processes_with_command(script), ::testing::IsEmpty());
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
}

// A chain whose processes each live a millisecond, with the game's first process long gone and
// other process churn on the machine: the forced end still ends all of it, and nothing else.
TEST_F(StopTest, AFastForkChainEndsAtTheForcedEndOnceItsFirstProcessIsGone) {
  testing::UnrelatedStorm other(3, chain_life());
  ASSERT_TRUE(other.seen_running());
  const int first = launch_chain();
  ASSERT_TRUE(testing::wait_until([&] { return testing::process_gone(first); }));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array({"game"})) << "the chain is the game";
  EXPECT_EQ(host.events().size(), 1u);

  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{300ms}).ok());
  ASSERT_TRUE(host.wait_for_events(2, testing::hang_bound(60s))) << "the chain outlived its forced end";
  EXPECT_TRUE(chain_gone()) << "a process of the chain outlived the game's end";
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
  EXPECT_TRUE(other.seen_running()) << "the stop reached processes of no game";
}

// With its keeper killed, a chain that outlived the game's first process is still the game: it
// counts as running for as long as it goes on, and a stop still ends it.
TEST_F(StopTest, AForkChainOutlivesItsKilledKeeperAndIsStillTracked) {
  const int first = launch_chain();
  const auto keepers = testing::processes_with_command("pelmoran-game-keeper" + std::string(1, '\0') + game_exe());
  ASSERT_EQ(keepers.size(), 1u);
  ASSERT_TRUE(testing::wait_until([&] { return testing::process_gone(first); }));
  ASSERT_EQ(::kill(keepers[0], SIGKILL), 0);
  ASSERT_TRUE(testing::wait_until([&] { return testing::process_gone(keepers[0]); }));

  // Many times over what it took to call such a game ended while its chain went on.
  const auto settled = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < settled &&
         running_games(*state->running) == nlohmann::json::array({"game"})) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(running_games(*state->running), nlohmann::json::array({"game"})) << "called ended while the chain runs";
  EXPECT_EQ(host.events().size(), 1u);

  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{300ms}).ok());
  ASSERT_TRUE(host.wait_for_events(2, testing::hang_bound(60s))) << "the chain outlived its forced end";
  EXPECT_TRUE(chain_gone()) << "a process of the chain outlived the game's end";
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
}

// The keeper ended by a signal leaves the game behind: the game still counts as running (no second
// copy, no uninstall) until its last process ends, and a stop still reaches every one of them.
TEST_F(StopTest, AGameOutlivesItsKilledKeeperAndIsStillTracked) {
  const auto pids = launch_script(kHelperGame, {}, {"script.pid", "child.pid"});
  const int parent = parent_of(pids[0]);
  ASSERT_EQ(testing::read_file("/proc/" + std::to_string(parent) + "/comm"), "pelmoran-keeper\n");
  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  ASSERT_TRUE(testing::wait_until([&] { return testing::process_gone(parent); }));

  const auto settled = std::chrono::steady_clock::now() + 500ms;  // a watcher would have acted by now
  while (std::chrono::steady_clock::now() < settled) {
    EXPECT_EQ(running_games(*state->running), nlohmann::json::array({"game"}));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(host.events().size(), 1u) << "the game was reported ended while it runs";
  const auto again = launch_game(state->services(), host, LaunchArgs{"game", "Game", "t", "http://127.0.0.1:9"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), Error::already_running());
  const auto uninstalled = uninstall_game(state->services(), "game");
  ASSERT_FALSE(uninstalled.ok());
  EXPECT_EQ(uninstalled.error(), Error::already_running());
  EXPECT_TRUE(std::filesystem::exists(game_dir() / "start.sh"));

  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{300ms}).ok());
  ASSERT_TRUE(host.wait_for_events(2)) << "the leftovers were not ended";
  EXPECT_TRUE(all_gone(pids));
  // The game's own status went with its keeper.
  EXPECT_THAT(host.events()[1].second, ::testing::HasSubstr("\"running\":false,\"exit_code\":null,"));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
}

// Where the system refuses to run an in-memory program (vm.memfd_noexec=2), the launcher's own
// program keeps the game. Runs in a private PID namespace, where that setting is its own.
TEST_F(StopTest, WithoutExecutableMemfdsEveryProcessOfAWrapperGameIsStillEnded) {
  if (std::getenv("PELMORAN_IN_NOEXEC_NAMESPACE") == nullptr) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private PID namespace needs root";
    const auto test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv("PELMORAN_IN_NOEXEC_NAMESPACE", "1", 1);
    // The shell stays process 1 of the namespace, so that the test does not become its reaper.
    const auto [status, output] = testing::run_capture(
        {"unshare", "-p", "-f", "--mount-proc", "sh", "-c", "\"$@\"; exit $?", "sh", self, filter});
    ::unsetenv("PELMORAN_IN_NOEXEC_NAMESPACE");
    if (output.find("[  PASSED  ] 1 test") == std::string::npos && output.find("[  SKIPPED ]") != std::string::npos) {
      GTEST_SKIP() << output;
    }
    if (status != 0 && output.find("[==========]") == std::string::npos) {
      GTEST_SKIP() << "no private PID namespace here (unshare exit " << status << "): " << output;
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("[  PASSED  ] 1 test")) << output;
    return;
  }

  {
    std::ofstream setting("/proc/sys/vm/memfd_noexec");
    setting << "2";
    setting.flush();
    if (!setting) GTEST_SKIP() << "this kernel has no vm.memfd_noexec, or it cannot be set here";
  }
  const int probe = ::memfd_create("probe", MFD_CLOEXEC | 0x0010U /* MFD_EXEC */);
  if (probe >= 0) ::close(probe);
  ASSERT_LT(probe, 0) << "an executable memfd was still given";

  const auto pids = launch_script(kHelperGame, {}, {"script.pid", "child.pid"});
  EXPECT_EQ(::getsid(pids[1]), pids[1]) << "the helper has a session of its own";
  const int parent = parent_of(pids[0]);
  EXPECT_EQ(testing::read_file("/proc/" + std::to_string(parent) + "/comm"), "pelmoran-keeper\n")
      << "the game runs without a keeper";

  ASSERT_TRUE(stop_game(state->running, "game", StopOptions{300ms}).ok());
  ASSERT_TRUE(host.wait_for_events(2)) << "the game did not end";
  EXPECT_TRUE(all_gone(pids)) << "a process of the game outlived its end";
  // The keeper outlived the game (it is in no group of the game's, though the group this test
  // started in has its leader outside the namespace), so the game's own status came through.
  EXPECT_THAT(host.events()[1].second, ::testing::HasSubstr("\"exit_code\":" + std::to_string(128 + SIGKILL) + ","));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
}

}  // namespace
}  // namespace pelmoran::games

#include "games/stop.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    ASSERT_TRUE(launch_game(state->library(), host, LaunchArgs{"game", "Game", "t", "http://127.0.0.1:9"}).ok());
    // The report is written once the game has set up its signals (and started its child).
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(game_dir() / "report.json"); }));
  }

  // Starts a script game and waits until each of `pid_files` is written; their pids.
  std::vector<int> launch_script(const char* script, const std::vector<std::string>& args,
                                 const std::vector<std::string>& pid_files) {
    for (const auto& file : pid_files) std::filesystem::remove(game_dir() / file);
    testing::install_script_game(game_dir(), FakeGameSpec{"start.sh", args, {}, true}, script);
    EXPECT_TRUE(launch_game(state->library(), host, LaunchArgs{"game", "Game", "t", "http://127.0.0.1:9"}).ok());
    std::vector<int> pids;
    for (const auto& file : pid_files) pids.push_back(read_pid(file));
    return pids;
  }

  static bool all_gone(const std::vector<int>& pids) {
    return std::all_of(pids.begin(), pids.end(), [](int pid) { return testing::process_gone(pid); });
  }

  testing::TempDir temp;
  std::shared_ptr<testing::TestLibrary> state = testing::make_state(temp.path());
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
    ASSERT_TRUE(host.wait_for_events(seen + 2, 7s)) << "the game did not end";
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(all_gone(pids)) << "a process of the game outlived its end";
    EXPECT_GE(took, c.earliest);
    EXPECT_LT(took, 6s);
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
  const auto again = launch_game(state->library(), host, LaunchArgs{"game", "Game", "t", "http://127.0.0.1:9"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), Error::already_running());

  testing::write_file(game_dir() / "release", "");
  ASSERT_TRUE(host.wait_for_events(2, 6s));
  EXPECT_TRUE(testing::process_gone(pids[1]));
  EXPECT_THAT(host.events()[1].second, ::testing::HasSubstr("\"running\":false,\"exit_code\":3,"));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
}

}  // namespace
}  // namespace pelmoran::games

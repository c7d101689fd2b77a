#include "games/stop.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "games/tests/games_support.h"

namespace pelmoran::games {
namespace {

using namespace std::chrono_literals;
using testing::FakeGameSpec;
using testing::install_fake_game;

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

}  // namespace
}  // namespace pelmoran::games

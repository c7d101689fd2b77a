#include "games/still_running.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "games/folder_commands.h"
#include "games/launch.h"
#include "games/stop.h"
#include "games/tests/games_support.h"
#include "sdk_runtime/runtime_in_use.h"

extern char** environ;

namespace pelmoran::games {
namespace {

using namespace std::chrono_literals;

// Where a first launcher, run as a process of its own, keeps its library.
constexpr const char* kFirstLauncherVariable = "PELMORAN_TEST_FIRST_LAUNCHER";

// A start script that ends at once, leaving a child in its group and a helper in a session of its
// own, neither heeding the close request: the wrapper game that only its keeper ties together.
// Both leave the game's folder (the child into bin/, the helper to /) before they say they run, so
// that nothing but the launch's mark ties them to it. Each runs until told to end (two minutes at
// most, so that one nobody tracks does not outlive a failed run for long).
constexpr const char* kWrapperGame = R"(#!/bin/sh
echo $$ > script.pid.tmp && mv script.pid.tmp script.pid
mkdir -p bin
sh -c 'trap "" TERM; cd bin && echo $$ > ../child.pid.tmp && mv ../child.pid.tmp ../child.pid
  i=0; while [ ! -e ../release ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i + 1)); done' &
setsid sh -c 'trap "" TERM; cd / && echo $$ > "$0/helper.pid.tmp" && mv "$0/helper.pid.tmp" "$0/helper.pid"
  i=0; while [ ! -e "$0/release" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i + 1)); done' "$PWD" &
exit 3
)";

const LaunchArgs kArgs{"game", "Game", "t", "http://127.0.0.1:9"};

std::filesystem::path runtime_dir(const std::filesystem::path& base) { return base / "sdk-runtime" / "1.4.2"; }

// The first launcher: launches the wrapper game with a current SDK runtime, says so, and runs
// until it is killed.
[[noreturn]] void act_as_first_launcher(const std::filesystem::path& base) {
  auto state = testing::make_state(base / "library");
  LaunchOptions options;
  options.place_sdk = [&base](const std::filesystem::path&, std::string_view) {
    return GameRuntime{runtime_dir(base), sdk_runtime::hold_runtime_version(runtime_dir(base))};
  };
  const auto answer = launch_game(state->services(), testing::leaked_host(), kArgs, options);
  testing::write_file(base / "launched.tmp", answer.ok() ? "ok" : answer.error().text());
  std::filesystem::rename(base / "launched.tmp", base / "launched");
  for (;;) ::pause();
}

// This test program again, in the first launcher's role; its pid.
pid_t start_first_launcher(const std::filesystem::path& base) {
  const auto test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> args = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                   std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry) env_text.emplace_back(*entry);
  env_text.push_back(std::string(kFirstLauncherVariable) + "=" + base.string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (base / "first-launcher.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int read_pid(const std::filesystem::path& file) {
  EXPECT_TRUE(testing::wait_until([&] { return std::filesystem::exists(file); })) << file;
  return std::stoi(testing::read_file(file));
}

// The launcher that started a wrapper game is killed while the game's processes run on, outside
// the game's folder; the next run of the launcher finds the game, through its keeper or, with the
// keeper killed as well, by the marks of its launch, and treats it as its own: running, no second copy, no uninstall,
// its runtime kept, and a stop that ends every process of it.
TEST(StillRunningTest, AGameWhoseLauncherWasKilledIsTakenOverByTheNextRun) {
  if (const char* base = std::getenv(kFirstLauncherVariable)) act_as_first_launcher(base);

  for (const bool keeper_killed : {false, true}) {
    SCOPED_TRACE(keeper_killed ? "its keeper killed as well" : "its keeper alive");
    const testing::TempDir temp;
    const std::filesystem::path base = temp.path();
    const std::filesystem::path game_dir = base / "library" / "game";
    testing::RecordingHost& host = testing::leaked_host();
    testing::install_script_game(game_dir, testing::FakeGameSpec{"start.sh", {}, {}, true}, kWrapperGame);
    testing::write_file(runtime_dir(base) / "runtime.jwt", "token");
    const pid_t first = start_first_launcher(base);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(base / "launched"); }))
        << testing::read_file(base / "first-launcher.log");
    ASSERT_EQ(testing::read_file(base / "launched"), "ok");
    const std::vector<int> pids = {read_pid(game_dir / "script.pid"), read_pid(game_dir / "child.pid"),
                                   read_pid(game_dir / "helper.pid")};
    ASSERT_TRUE(testing::wait_until([&] { return testing::process_gone(pids[0]); })) << "the wrapper did not end";
    const auto cwd = [](int pid) { return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd"); };
    ASSERT_EQ(cwd(pids[1]), std::filesystem::canonical(game_dir / "bin"));
    ASSERT_EQ(cwd(pids[2]), std::filesystem::path("/"));
    const auto keepers = testing::processes_with_command("pelmoran-game-keeper" + std::string(1, '\0') +
                                                         (game_dir / "start.sh").string());
    ASSERT_EQ(keepers.size(), 1u);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_EQ(::waitpid(first, nullptr, 0), first);
    if (keeper_killed) {
      ASSERT_EQ(::kill(keepers[0], SIGKILL), 0);
      ASSERT_TRUE(testing::wait_until([&] { return testing::process_gone(keepers[0]); }));
    }

    // A run whose library is elsewhere leaves the game alone.
    auto elsewhere = testing::make_state(base / "other-library");
    EXPECT_THAT(take_over_running_games(elsewhere->services(), host), ::testing::IsEmpty());

    auto state = testing::make_state(base / "library");
    ASSERT_EQ(take_over_running_games(state->services(), host), std::vector<std::string>{"game"});
    EXPECT_EQ(running_games(*state->running), nlohmann::json::array({"game"}));
    const auto again = launch_game(state->services(), host, kArgs);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), Error::already_running());
    const auto uninstalled = uninstall_game(state->services(), "game");
    ASSERT_FALSE(uninstalled.ok());
    EXPECT_EQ(uninstalled.error(), Error::already_running());
    EXPECT_TRUE(std::filesystem::exists(game_dir / "start.sh"));
    EXPECT_TRUE(sdk_runtime::runtime_version_in_use(runtime_dir(base))) << "a sync may remove the runtime";
    EXPECT_FALSE(testing::process_gone(pids[1]) || testing::process_gone(pids[2]));
    EXPECT_THAT(host.events(), ::testing::IsEmpty()) << "the game was reported ended while it runs";

    ASSERT_TRUE(stop_game(state->running, "game", StopOptions{300ms}).ok());
    ASSERT_TRUE(host.wait_for_events(1)) << "the game did not end";
    EXPECT_TRUE(std::all_of(pids.begin(), pids.end(), [](int pid) { return testing::process_gone(pid); }))
        << "a process of the game outlived its end";
    EXPECT_THAT(host.events()[0].second, ::testing::StartsWith(R"({"slug":"game","running":false,"exit_code":null,)"));
    EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
    EXPECT_TRUE(testing::wait_until([&] { return !sdk_runtime::runtime_version_in_use(runtime_dir(base)); }));
  }
}

}  // namespace
}  // namespace pelmoran::games

/*
 * Tests launch_game end to end with fake games installed in a temporary library. Each fake game
 * reports its argv, working directory, environment, handoff reply, process group, open descriptors
 * and signal state, and the tests compare these with the LaunchArgs given. LaunchTest holds one
 * library, a launcher state from make_state and a recording host. The host collects game-state
 * events: one marking the game running, then one with the exit code and whole play seconds. The
 * presence fake records status texts. Other tests pin the order of refusals, the SDK library files
 * that never count as changed, running-game listing and stopping, and release of the SDK runtime
 * hold after exit.
 */
#include "games/launch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/changed_files.h"
#include "core/install_state.h"
#include "games/stop.h"
#include "games/tests/games_support.h"
#include "ticket/device_id.h"

namespace pelmoran::games {
namespace {

using namespace std::chrono_literals;
using testing::FakeGameSpec;
using testing::FakePresence;
using testing::install_fake_game;
using testing::RecordingHost;

// Builds the exact game-state payload, key order included. For example, game_state("g3", false,
// "3", 2) gives {"slug":"g3","running":false,"exit_code":3,"play_seconds":2}. exit_code is
// inserted as raw JSON, so "null" marks a game still running.
std::string game_state(const std::string& slug, bool running, const char* exit_code, int seconds) {
  return "{\"slug\":\"" + slug + "\",\"running\":" + (running ? "true" : "false") + ",\"exit_code\":" + exit_code +
         ",\"play_seconds\":" + std::to_string(seconds) + "}";
}

// Turns an answer into the compact JSON of its error, or "resolved" on success, so errors can be
// compared as plain strings.
std::string error_json(const CommandAnswer& answer) {
  return answer.ok() ? "resolved" : app_error_to_value(answer.error()).dump();
}

class LaunchTest : public ::testing::Test {
 protected:
  std::filesystem::path game_dir(const std::string& slug) const { return library / slug; }

  LaunchArgs args_for(const std::string& slug) const {
    // A non-ASCII title, a ticket with quotes and an unusual api_url show each field passing
    // through intact and escaped in the handoff body.
    return {slug, "Демо «игра»", "тикет-✓ \"x\"", "http://127.0.0.1:9/другой-api"};
  }

  // The game runs on after launch_game returns, so the report is waited for before it is parsed.
  nlohmann::json report(const std::string& slug) const {
    const auto file = game_dir(slug) / "report.json";
    EXPECT_TRUE(testing::wait_until([&] { return std::filesystem::exists(file); })) << "the game wrote no report";
    return nlohmann::json::parse(testing::read_file(file));
  }

  FakePresence& presence() { return *state->presence; }

  testing::TempDir temp;
  // Members are initialized in declaration order, so temp exists before library and state are
  // built from its path.
  std::filesystem::path library = temp.path() / "library";
  std::shared_ptr<testing::TestLauncher> state = testing::make_state(library);
  RecordingHost& host = testing::leaked_host();
};

TEST(LaunchArgsReader, ReadsObjectOrArrayAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  // The object form accepts fields in any order and ignores extras. The array form must hold
  // exactly slug, title, ticket and api_url, in that order. Error texts are compared word for
  // word.
  const std::vector<Case> cases = {
      {R"({"api_url":"a","ticket":"t","title":"T","slug":"s","extra":[1]})", ""},
      {R"(["s","T","t","a"])", ""},
      {R"(["s","T","t"])", "invalid length 3, expected struct LaunchArgs with 4 elements"},
      {R"(["s","T","t","a","x"])", "invalid length 5, expected fewer elements in array"},
      {R"({"slug":"s","title":"T","api_url":"a"})", "missing field `ticket`"},
      {R"({"slug":5,"title":"T","ticket":"t","api_url":"a"})", "invalid type: integer `5`, expected a string"},
      {R"({"slug":"s","title":null,"ticket":"t","api_url":"a"})", "invalid type: null, expected a string"},
      {R"("s")", "invalid type: string \"s\", expected struct LaunchArgs"},
  };
  // As the dispatcher hands the argument over: already parsed.
  for (const auto& c : cases) {
    const auto read = launch_args_from_json(nlohmann::json::parse(c.text));
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(read.value(), (LaunchArgs{"s", "T", "t", "a"}));
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().text(), c.error) << c.text;
    }
  }
}

TEST(SdkLibraryPaths, SitBesideTheExecutable) {
  // Backslashes in the executable path become forward slashes. Both SDK names take the
  // executable's folder as prefix, and a bare name gets none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"game.exe", ""},
      {"bin/game.exe", "bin/"},
      {"bin/win64/game.exe", "bin/win64/"},
      {"bin\\win64\\game.exe", "bin/win64/"},
  };
  for (const auto& [executable, prefix] : cases) {
    const auto names = sdk_library_paths(executable);
    // names[0] is the library itself and names[1] is its .game sibling.
    EXPECT_EQ(names[0], prefix + "libpelmoran_sdk.so") << executable;
    EXPECT_EQ(names[1], prefix + "libpelmoran_sdk.so.game") << executable;
  }
}

TEST_F(LaunchTest, HandsTheGameItsObjectAndStartsItInTheGameFolder) {
  const std::string slug = "demo";
  // Arguments with spaces, quotes, an apostrophe and an empty string check that each reaches the
  // game as its own argv entry, with no splitting or dropping.
  const std::vector<std::string> game_args = {
      "--report", "report.json", "--fetch", "two words", "with \"quotes\"", "it's", "", "--exit", "0"};
  install_fake_game(game_dir(slug), FakeGameSpec{"bin/game", game_args, {}, true});
  // The install record is read before launch, so the end of the test can prove the launch left the
  // recorded file data unchanged.
  const auto before = core::load_state(game_dir(slug));
  ASSERT_TRUE(before);

  // What the game must not inherit: an ignored and a blocked signal, a stale runtime, an old slug.
  ::setenv("PELMORAN_TEST_INHERITED", "kept", 1);
  ::setenv("PELMORAN_SDK_RUNTIME", "/stale/runtime", 1);
  ::setenv("PELMORAN_GAME", "old", 1);
  ::signal(SIGHUP, SIG_IGN);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);

  const LaunchArgs args = args_for(slug);
  const auto answer = launch_game(state->services(), host, args);

  // Signal state and variables are restored before the first ASSERT, so a failed launch cannot
  // leave them set for later tests.
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  ::signal(SIGHUP, SIG_DFL);
  for (const char* name : {"PELMORAN_TEST_INHERITED", "PELMORAN_SDK_RUNTIME", "PELMORAN_GAME"}) ::unsetenv(name);
  ASSERT_TRUE(answer.ok()) << error_json(answer);
  EXPECT_EQ(answer.value(), nullptr);

  const nlohmann::json seen = report(slug);
  std::vector<std::string> argv = {(game_dir(slug) / "bin/game").string()};
  argv.insert(argv.end(), game_args.begin(), game_args.end());
  EXPECT_EQ(seen["argv"], argv);
  // canonical resolves any links in the temp path, so it matches the real path the game reports as
  // its working directory.
  EXPECT_EQ(seen["cwd"], std::filesystem::canonical(game_dir(slug)).string());
  // PELMORAN_API comes from the args, PELMORAN_GAME is replaced by the slug, the stale runtime
  // variable is dropped, and unrelated variables pass through.
  EXPECT_EQ(seen["env"]["PELMORAN_API"], args.api_url);
  EXPECT_EQ(seen["env"]["PELMORAN_GAME"], slug);
  EXPECT_EQ(seen["env"]["PELMORAN_SDK_RUNTIME"], nullptr);
  EXPECT_EQ(seen["env"]["PELMORAN_TEST_INHERITED"], "kept");
  EXPECT_TRUE(testing::is_handoff_address(seen["env"]["PELMORAN_HANDOFF"].get<std::string>()));
  // The handoff body holds the machine's device id with keys in sorted order, and the ticket's
  // quotes are escaped.
  const std::string body = "{\"api_url\":\"http://127.0.0.1:9/другой-api\",\"device_id\":\"" +
                           ticket::machine_device_id() + "\",\"game\":\"demo\",\"ticket\":\"тикет-✓ \\\"x\\\"\"}";
  EXPECT_EQ(seen["handoff"], ok_answer(body));
  // A group of its own, not the launcher's: named by the keeper's id, which stays out of it.
  EXPECT_EQ(seen["pgid"], seen["ppid"]) << "the game's group is not the one its keeper made";
  EXPECT_NE(seen["pgid"].get<int>(), ::getpgrp()) << "the game is in the launcher's process group";
  // Only the standard descriptors may be open in the game, so none of the launcher's other
  // descriptors reach it.
  EXPECT_THAT(seen["fds"].get<std::vector<int>>(), ::testing::IsSubsetOf({0, 1, 2}));
  EXPECT_EQ(seen["signals"]["ignored"], nlohmann::json::array());
  EXPECT_EQ(seen["signals"]["blocked"], nlohmann::json::array());

  // The start event carries a null exit code and 0 seconds. The end event's play seconds depend on
  // real time, so only its prefix is checked.
  ASSERT_TRUE(host.wait_for_events(2));
  const auto events = host.events();
  EXPECT_EQ(events[0], std::make_pair(std::string("game-state"), game_state(slug, true, "null", 0)));
  EXPECT_EQ(events[1].first, "game-state");
  EXPECT_THAT(events[1].second, ::testing::StartsWith("{\"slug\":\"demo\",\"running\":false,\"exit_code\":0,"));
  // Once the exit is reported, the slug has left the running list.
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
  // Presence gets the playing text with the title at start and the launcher text at exit.
  EXPECT_EQ(presence().sent(),
            (std::vector<std::pair<std::string, bool>>{{"Играет в Демо «игра»", true}, {"В лаунчере", true}}));

  // The executable was given its execute bit without changing what the record knows of it.
  struct stat st {};
  ASSERT_EQ(::stat((game_dir(slug) / "bin/game").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  // The recorded mtime still matches after the permission change, and changed_files finds nothing,
  // so the next launch will not refuse bin/game.
  EXPECT_EQ(core::mtime_of(st), before->files.at("bin/game").mtime);
  EXPECT_EQ(core::changed_files(*before, game_dir(slug)), std::vector<std::string>{});
}

TEST_F(LaunchTest, GameStateCarriesExitCodeAndWholePlaySeconds) {
  struct Case {
    std::string exit;
    std::chrono::milliseconds played;
    std::string expected;
  };
  // The injected clock returns t0 on its first call and t0 plus played afterwards. Seconds are
  // truncated, so 2900 ms gives 2 and 999 ms gives 0, and a negative span is clamped to 0.
  const std::vector<Case> cases = {
      {"3", 2900ms, game_state("g3", false, "3", 2)},
      {"0", 999ms, game_state("g0", false, "0", 0)},
      {"255", -5s, game_state("g255", false, "255", 0)},  // a clock that went back gives 0
  };
  for (const auto& c : cases) {
    const std::string slug = "g" + c.exit;
    install_fake_game(game_dir(slug), FakeGameSpec{"game", {"--exit", c.exit}, {}, true});
    // readings lives behind a shared_ptr, so every copy of the clock that options hands on shares
    // one list and sees whether the first call has happened.
    auto readings = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    LaunchOptions options;
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    options.clock = [readings, t0, played = c.played] {
      readings->push_back(readings->empty() ? t0 : t0 + played);
      return readings->back();
    };
    // Each case uses its own host, so event indices start at 0.
    RecordingHost& own = testing::leaked_host();
    ASSERT_TRUE(launch_game(state->services(), own, args_for(slug), options).ok());
    // running true is out before the command answers, however fast the game ends.
    ASSERT_GE(own.events().size(), 1u);
    EXPECT_EQ(own.events()[0].second, game_state(slug, true, "null", 0));
    ASSERT_TRUE(own.wait_for_events(2));
    EXPECT_EQ(own.events()[1].second, c.expected);
  }
}

TEST_F(LaunchTest, TheLauncherOwnSdkLibraryNeverCountsAsChanged) {
  struct Case {
    std::string executable;
    std::vector<std::string> changed;  // recorded files rewritten before the launch
    std::vector<std::string> refused;  // what files_changed must list; empty: the game starts
  };
  // In the third case the root libpelmoran_sdk.so is not beside bin/game, so its change is refused
  // while the bin copy is ignored. In the fourth, the data files are listed in sorted order and
  // the .game file beside the executable is left out.
  const std::vector<Case> cases = {
      {"game", {"libpelmoran_sdk.so", "libpelmoran_sdk.so.game"}, {}},
      {"bin/game", {"bin/libpelmoran_sdk.so", "bin/libpelmoran_sdk.so.game"}, {}},
      {"bin/game", {"libpelmoran_sdk.so", "bin/libpelmoran_sdk.so"}, {"libpelmoran_sdk.so"}},
      {"bin/game", {"data/b.pak", "bin/libpelmoran_sdk.so.game", "data/a.pak"}, {"data/a.pak", "data/b.pak"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string slug = "sdk-" + std::to_string(n++);
    std::map<std::string, std::string> files;
    for (const auto& path : {"libpelmoran_sdk.so", "libpelmoran_sdk.so.game", "bin/libpelmoran_sdk.so",
                             "bin/libpelmoran_sdk.so.game", "data/a.pak", "data/b.pak"}) {
      files[path] = "original";
    }
    install_fake_game(game_dir(slug), FakeGameSpec{c.executable, {}, files, true});
    // The new text is longer than "original", so the size alone already differs from the record.
    for (const auto& path : c.changed) testing::write_file(game_dir(slug) / path, "replaced, longer");
    RecordingHost& own = testing::leaked_host();
    const auto answer = launch_game(state->services(), own, args_for(slug));
    if (c.refused.empty()) {
      EXPECT_TRUE(answer.ok()) << slug << ": " << error_json(answer);
      EXPECT_TRUE(own.wait_for_events(2));
    } else {
      EXPECT_EQ(error_json(answer), app_error_to_value(Error::files_changed(c.refused)).dump()) << slug;
    }
  }
}

TEST_F(LaunchTest, RefusesInOrderAndChangesNothing) {
  const auto set_executable = [&](const std::string& slug, const std::string& executable) {
    auto record = core::load_state(game_dir(slug));
    record->executable = executable;
    ASSERT_TRUE(core::save_state(*record, game_dir(slug)).ok());
  };
  struct Case {
    std::string name;
    std::string slug;
    std::function<void(const std::string&)> setup;
    std::string expected;
  };
  // Marks the slug as running with a made-up pid and no process behind it.
  const auto running = [&](const std::string& slug) {
    state->running->insert(slug, RunningGames::Entry{4242, nullptr});
  };
  const auto changed = [&](const std::string& slug) { testing::write_file(game_dir(slug) / "data.bin", "other size"); };
  const auto installed = [&](const std::string& slug, bool complete) {
    install_fake_game(game_dir(slug), FakeGameSpec{"bin/game", {}, {{"data.bin", "data"}}, complete});
  };
  // The cases fix the order of checks: slug, then install folder and readable record, then
  // completeness, then changed files, then already running, then executable path. An incomplete
  // install reports files_changed with an empty list.
  const std::vector<Case> cases = {
      {"bad slug", "Bad", [](const std::string&) {}, R"({"kind":"other","message":"bad slug"})"},
      {"no folder", "absent", [](const std::string&) {}, R"({"kind":"not_installed"})"},
      {"unreadable record", "garbage",
       [&](const std::string& slug) { testing::write_file(game_dir(slug) / ".pelmoran/state.json", "{"); },
       R"({"kind":"not_installed"})"},
      {"incomplete before changed and running", "incomplete",
       [&](const std::string& slug) {
         installed(slug, false);
         changed(slug);
         running(slug);
       },
       R"({"files":[],"kind":"files_changed"})"},
      {"changed before running", "changed",
       [&](const std::string& slug) {
         installed(slug, true);
         changed(slug);
         running(slug);
       },
       R"({"files":["data.bin"],"kind":"files_changed"})"},
      {"running before bad executable", "running",
       [&](const std::string& slug) {
         installed(slug, true);
         set_executable(slug, "../bin/game");
         running(slug);
       },
       R"({"kind":"already_running"})"},
      {"bad executable", "escape",
       [&](const std::string& slug) {
         installed(slug, true);
         set_executable(slug, "../bin/game");
       },
       R"({"kind":"other","message":"bad executable path"})"},
  };
  for (const auto& c : cases) {
    c.setup(c.slug);
    EXPECT_EQ(error_json(launch_game(state->services(), host, args_for(c.slug))), c.expected) << c.name;
  }
  // None of the refusals sent an event or a presence update.
  EXPECT_EQ(host.events().size(), 0u);
  EXPECT_EQ(presence().sent().size(), 0u);

  // A start that fails names the executable and the system's reason.
  installed("missing", true);
  set_executable("missing", "bin/not-there");
  const auto answer = launch_game(state->services(), host, args_for("missing"));
  const nlohmann::json expected = {
      {"kind", "other"},
      {"message", "Не удалось запустить " + (game_dir("missing") / "bin/not-there").string() +
                      ": No such file or directory (os error 2)"}};
  EXPECT_EQ(error_json(answer), expected.dump());
  EXPECT_FALSE(state->running->contains("missing"));
}

TEST_F(LaunchTest, ListsRunningGamesAndRefusesASecondLaunch) {
  for (const std::string slug : {"one", "two"}) {
    // A 60 s sleep keeps both games running until stop_game. Stopping them yields four events, so
    // index 3 is the last exit.
    install_fake_game(game_dir(slug), FakeGameSpec{"game", {"--sleep-ms", "60000"}, {}, true});
    ASSERT_TRUE(launch_game(state->services(), host, args_for(slug)).ok());
  }
  EXPECT_THAT(running_games(*state->running).get<std::vector<std::string>>(),
              ::testing::UnorderedElementsAre("one", "two"));
  EXPECT_EQ(error_json(launch_game(state->services(), host, args_for("one"))), R"({"kind":"already_running"})");

  for (const std::string slug : {"one", "two"}) ASSERT_TRUE(stop_game(state->running, slug).ok());
  ASSERT_TRUE(host.wait_for_events(4));
  EXPECT_EQ(running_games(*state->running), nlohmann::json::array());
  // Ended by SIGTERM: 128 + 15.
  EXPECT_THAT(host.events()[3].second, ::testing::HasSubstr("\"running\":false,\"exit_code\":143,"));
}

TEST_F(LaunchTest, PresenceFollowsTheSettingAsItWasAtLaunch) {
  struct Case {
    bool at_launch;
    bool during_play;
    std::vector<std::pair<std::string, bool>> sent;
  };
  // The setting read at launch rules for the whole run: turning it off during play still sends
  // both texts, and turning it on during play sends none.
  const std::vector<Case> cases = {
      {true, false, {{"Играет в Демо «игра»", true}, {"В лаунчере", true}}},
      {false, true, {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    // Each case builds its own state on its own folder, with the presence setting as given,
    // leaving the fixture's library untouched.
    auto own_state = testing::make_state(dir.path(), c.at_launch);
    RecordingHost& own = testing::leaked_host();
    install_fake_game(dir.path() / "game", FakeGameSpec{"game", {"--sleep-ms", "60000"}, {}, true});
    ASSERT_TRUE(launch_game(own_state->services(), own, args_for("game")).ok());
    own_state->discord_rpc = c.during_play;
    ASSERT_TRUE(stop_game(own_state->running, "game").ok());
    ASSERT_TRUE(own.wait_for_events(2));
    EXPECT_EQ(own_state->presence->sent(), c.sent);
  }
}

TEST_F(LaunchTest, AnnouncesTheSdkRuntimeThatThePlacementReports) {
  install_fake_game(game_dir("sdk"), FakeGameSpec{"bin/game", {"--report", "report.json"}, {}, true});
  std::filesystem::path placed_for;
  LaunchOptions options;
  std::weak_ptr<const void> held;
  // The hook records the path it received and returns a runtime folder plus a hold. The test keeps
  // only a weak_ptr, so the hold expires once the launcher drops its copy after the game ends.
  options.place_sdk = [&](const std::filesystem::path& game, std::string_view executable) {
    placed_for = game / executable;
    auto hold = std::make_shared<int>(0);
    held = hold;
    return GameRuntime{std::filesystem::path("/opt/pelmoran/sdk-runtime/1.2.3"), hold};
  };
  ASSERT_TRUE(launch_game(state->services(), host, args_for("sdk"), options).ok());
  EXPECT_EQ(placed_for, game_dir("sdk") / "bin/game");
  EXPECT_EQ(report("sdk")["env"]["PELMORAN_SDK_RUNTIME"], "/opt/pelmoran/sdk-runtime/1.2.3");
  EXPECT_TRUE(host.wait_for_events(2));
  EXPECT_TRUE(testing::wait_until([&] { return held.expired(); })) << "the runtime folder stays held after the game";
}

}  // namespace
}  // namespace pelmoran::games

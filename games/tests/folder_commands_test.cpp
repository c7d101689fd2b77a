#include "games/folder_commands.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/install_state.h"
#include "games/tests/games_support.h"
#include "ports/desktop.h"

namespace pelmoran::games {
namespace {

using testing::FakeGameSpec;

std::string answer_json(const CommandAnswer& answer) {
  return answer.ok() ? answer.value().dump() : app_error_to_value(answer.error()).dump();
}

// The answer of open_game_dir, waited for (bounded, against a hang); "none" when none came.
std::string answer_of(FolderOpenings& openings, const LauncherServices& launcher, const std::string& slug) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto given = answer->get_future();
  openings.open_game_dir(launcher, slug, [answer](CommandAnswer a) { answer->set_value(answer_json(a)); });
  return given.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? given.get() : "none";
}

class FolderCommandsTest : public ::testing::Test {
 protected:
  FolderOpener recording_opener() {
    return [this](const std::filesystem::path& dir, const FolderShown& shown, const OpenerEnded& ended) {
      opened.push_back(dir);
      shown({});
      ended();
    };
  }

  testing::TempDir temp;
  std::filesystem::path library = temp.path() / "library";
  std::shared_ptr<testing::TestLauncher> state = testing::make_state(library);
  std::vector<std::filesystem::path> opened;
};

TEST_F(FolderCommandsTest, OpensOnlyAnExistingGameFolder) {
  std::filesystem::create_directories(library / "demo");
  testing::write_file(library / "file", "not a folder");
  struct Case {
    std::string slug;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"demo", "null"},
      {"absent", R"x({"kind":"other","message":"No such file or directory (os error 2)"})x"},
      {"file", R"x({"kind":"other","message":"Not a directory (os error 20)"})x"},
      {"Demo", R"({"kind":"other","message":"bad slug"})"},
      {"a/b", R"({"kind":"other","message":"bad slug"})"},
  };
  FolderOpenings openings(recording_opener());
  for (const auto& c : cases) EXPECT_EQ(answer_of(openings, state->services(), c.slug), c.expected) << c.slug;
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{library / "demo"});
  EXPECT_FALSE(std::filesystem::exists(library / "absent")) << "nothing is created";

  FolderOpenings failing([](const std::filesystem::path&, const FolderShown& shown, const OpenerEnded& ended) {
    shown(err(Error::io(ENOENT)));
    ended();
  });
  EXPECT_EQ(answer_of(failing, state->services(), "demo"),
            R"x({"kind":"other","message":"No such file or directory (os error 2)"})x");
}

// A second click on a game whose opener has not said anything yet starts no second opener: both
// clicks get its verdict, once each. A click once the verdict is in while the opener still runs
// gets that verdict at once, and starts nothing either. Another game's folder opens alongside, and
// once the opener has ended, the next click opens the folder again.
TEST_F(FolderCommandsTest, OneOpenerAtATimeForEachFolder) {
  std::filesystem::create_directories(library / "demo");
  std::filesystem::create_directories(library / "other");
  std::vector<FolderShown> pending;
  std::vector<OpenerEnded> running;
  FolderOpenings openings([&](const std::filesystem::path& dir, FolderShown shown, OpenerEnded ended) {
    opened.push_back(dir);
    pending.push_back(std::move(shown));
    running.push_back(std::move(ended));
  });
  std::vector<std::pair<std::string, std::string>> answers;
  const auto click = [&](const std::string& slug) {
    openings.open_game_dir(state->services(), slug,
                           [&answers, slug](CommandAnswer a) { answers.emplace_back(slug, answer_json(a)); });
  };
  using Answers = std::vector<std::pair<std::string, std::string>>;

  click("demo");
  click("demo");
  click("other");
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{library / "demo", library / "other"}));
  EXPECT_THAT(answers, ::testing::IsEmpty()) << "answered before the opener's verdict";

  pending[0](err(Error::other("xdg-open: no method available")));
  const std::string failed = R"({"kind":"other","message":"xdg-open: no method available"})";
  EXPECT_EQ(answers, (Answers{{"demo", failed}, {"demo", failed}}));
  pending[0](Result<void>());  // a verdict given twice answers nobody again
  EXPECT_EQ(answers.size(), 2u);

  pending[1](Result<void>());
  click("other");  // its opener still runs: the file manager it keeps open, or a hang
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(answers, (Answers{{"demo", failed}, {"demo", failed}, {"other", "null"}, {"other", "null"}}));

  running[0]();
  click("demo");
  ASSERT_EQ(opened.size(), 3u);
  pending[2](Result<void>());
  running[1]();
  click("other");
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened.back(), library / "other");
  EXPECT_EQ(answers.back(), (std::pair<std::string, std::string>{"demo", "null"}));
}

// The real opener with a stand-in xdg-open first on PATH: the folder is its one argument, and its
// own failure (no program for folders on this desktop) is the command's rejection.
TEST_F(FolderCommandsTest, TheFileManagerGetsTheFolderAsItsOneArgumentAndItsFailureIsTheAnswer) {
  const auto bin = temp.path() / "bin";
  const auto out = temp.path() / "args.txt";
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  const auto opener_does = [&](const std::string& body) {
    testing::write_file(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                                              out.string() + "'\n" + body + "\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
  };

  const auto folder = temp.path() / "-my games; $(x) 'q'";
  std::filesystem::create_directories(folder);
  opener_does("exit 0");
  auto shown = std::make_shared<std::promise<Result<void>>>();
  auto verdict = shown->get_future();
  open_folder_in_file_manager(
      folder, [shown](Result<void> v) { shown->set_value(std::move(v)); }, nullptr);
  ASSERT_EQ(verdict.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto opened = verdict.get();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(testing::read_file(out), "[" + folder.string() + "]\n");

  std::filesystem::create_directories(library / "demo");
  opener_does("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
  FolderOpenings openings;
  EXPECT_EQ(
      answer_of(openings, state->services(), "demo"),
      nlohmann::json({{"kind", "other"},
                      {"message", "xdg-open: no method available for opening '" + (library / "demo").string() + "'"}})
          .dump());
  ::setenv("PATH", old_path.c_str(), 1);
}

// Descriptors this process holds open.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// A file manager that hangs (an opener that never ends) while the player clicks again and again:
// each click after the first is answered, but no second opener starts for that folder until the
// first has ended, and the launcher's descriptors stay where they were.
TEST_F(FolderCommandsTest, HungOpenersDoNotPileUp) {
  const auto bin = temp.path() / "bin";
  const auto started = temp.path() / "started";
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // Not on the test runner's output: ctest would wait for a program left running on it.
  testing::write_file(bin / "xdg-open",
                      "#!/bin/sh\nexec >/dev/null\necho $$ >> '" + started.string() + "'\nexec sleep 600\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  std::filesystem::create_directories(library / "demo");
  FolderOpenings openings([](const std::filesystem::path& dir, FolderShown shown, OpenerEnded ended) {
    ports::open_with_desktop_then(dir.string(), std::move(shown), std::chrono::milliseconds(50), std::move(ended));
  });

  EXPECT_EQ(answer_of(openings, state->services(), "demo"), "null") << "still running at the bound: shown";
  const std::size_t held = open_descriptors();
  for (int click = 0; click < 20; ++click) EXPECT_EQ(answer_of(openings, state->services(), "demo"), "null");
  EXPECT_EQ(open_descriptors(), held);
  const auto openers = [&] {
    if (!std::filesystem::exists(started)) return std::ptrdiff_t{0};
    const auto lines = testing::read_file(started);
    return std::count(lines.begin(), lines.end(), '\n');
  };
  // Answered at the bound, it may not have written its number down yet.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (openers() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(openers(), 1) << "one opener for the folder";

  // Once it has ended, the next click starts one again.
  const auto kill_openers = [&] {
    const auto lines = testing::read_file(started);
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
      ::kill(std::stoi(lines.substr(at, end - at)), SIGKILL);
  };
  kill_openers();
  while (openers() < 2 && std::chrono::steady_clock::now() < until) {
    EXPECT_NE(answer_of(openings, state->services(), "demo"), "none");
    if (openers() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(openers(), 2);
  kill_openers();
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST_F(FolderCommandsTest, UninstallRefusesARunningGameOrOneBeingInstalled) {
  testing::install_fake_game(library / "demo", FakeGameSpec{"game", {}, {{"data/a.pak", "a"}}, true});
  state->running->insert("demo", RunningGames::Entry{4242, nullptr});
  EXPECT_EQ(answer_json(uninstall_game(state->services(), "demo")), R"({"kind":"already_running"})");
  state->running->remove("demo");

  // The running test comes before the slug rule.
  state->running->insert("Bad", RunningGames::Entry{4242, nullptr});
  EXPECT_EQ(answer_json(uninstall_game(state->services(), "Bad")), R"({"kind":"already_running"})");
  EXPECT_EQ(answer_json(uninstall_game(state->services(), "Bad_")), R"({"kind":"other","message":"bad slug"})");

  {
    auto held = state->installs.claim("demo");
    EXPECT_EQ(answer_json(uninstall_game(state->services(), "demo")),
              R"({"kind":"other","message":"Установка уже идёт"})");
  }

  EXPECT_TRUE(std::filesystem::exists(library / "demo/game"));
  EXPECT_TRUE(std::filesystem::exists(library / "demo/data/a.pak"));
}

TEST_F(FolderCommandsTest, UninstallDeletesTheRecordedFilesAndCountsThem) {
  testing::install_fake_game(
      library / "full",
      FakeGameSpec{"bin/game", {}, {{"data/a.pak", "a"}, {"bin/libpelmoran_sdk.so", "runtime's"}}, true});
  testing::write_file(library / "full/bin/libpelmoran_sdk.so.game", "the game's own, moved aside at launch");
  testing::install_fake_game(library / "kept",
                             FakeGameSpec{"game", {}, {{"libpelmoran_sdk.so.game", "recorded"}}, true});
  testing::write_file(library / "kept/saves/slot1", "player's own file");
  testing::write_file(library / "kept/bin/libpelmoran_sdk.so.game", "not beside the executable");
  testing::write_file(library / "norecord/.pelmoran/tmp/x.part", "partial");

  EXPECT_EQ(answer_json(uninstall_game(state->services(), "full")), "3");
  EXPECT_FALSE(std::filesystem::exists(library / "full"));
  EXPECT_EQ(answer_json(uninstall_game(state->services(), "kept")), "2")
      << "a recorded backup name counts as the game's file";
  EXPECT_TRUE(std::filesystem::exists(library / "kept/saves/slot1"));
  EXPECT_TRUE(std::filesystem::exists(library / "kept/bin/libpelmoran_sdk.so.game"));
  EXPECT_FALSE(std::filesystem::exists(library / "kept/.pelmoran"));
  EXPECT_EQ(answer_json(uninstall_game(state->services(), "norecord")), "0");
  EXPECT_FALSE(std::filesystem::exists(library / "norecord"));
  EXPECT_EQ(answer_json(uninstall_game(state->services(), "never")), "0");
  // The slug's claim on the installs map is gone again.
  EXPECT_FALSE(state->installs.held("full"));
}

}  // namespace
}  // namespace pelmoran::games

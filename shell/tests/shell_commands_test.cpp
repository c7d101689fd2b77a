/*
 * Tests the shell commands against an AppState whose presence sender is a recorder and whose XDG
 * folders come from the XdgTestEnv fixture. Each test sets settings through state.settings, calls
 * one command, and then compares either its JSON dump, text for text, or the presence commands it
 * recorded. Save tests also read the settings file back and compare it with settings_to_json_text.
 * The installed-games tests build library folders holding good, empty, broken and hostile records
 * and check which of them are listed.
 */
#include "shell/commands/shell_commands.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "discord/presence.h"
#include "pelmoran/build_config.h"
#include "shell/settings_json.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::shell {
namespace {

using discord::PresenceCommand;
using nlohmann::json;

// Keeps every command in call order and always reports success, so no command under test ever sees
// a failed send.
class RecordingPresence : public discord::PresenceSender {
 public:
  bool send(PresenceCommand cmd) override {
    std::lock_guard lock(mutex);
    sent.push_back(std::move(cmd));
    return true;
  }
  std::mutex mutex;
  std::vector<PresenceCommand> sent;
};

class ShellCommands : public testing::XdgTestEnv {
 protected:
  // The base SetUp runs first so the XDG environment exists before any state is touched; tray is
  // true so app_info reports "tray":true.
  void SetUp() override {
    XdgTestEnv::SetUp();
    state.discord = presence;
    state.tray = true;
  }

  std::shared_ptr<RecordingPresence> presence = std::make_shared<RecordingPresence>();
  AppState state;
};

// The dump is compared as a whole string, so app_info must keep insertion order rather than sort
// its keys; the os, arch and platform values match a Linux x86_64 build.
TEST_F(ShellCommands, AppInfoKeepsDeclarationOrder) {
  EXPECT_EQ(app_info(state).dump(),
            R"({"version":")" + std::string(build::kVersion) +
                R"(","os":"linux","arch":"x86_64","pinned_key":true,"platform":"linux-x64","tray":true})");
}

// get_settings sorts keys at every level: in branches, "Mid" comes before "alpha" because
// uppercase letters sort before lowercase in byte order. An empty library_dir makes
// effective_library_dir fall back to default_games(), while library_dir itself stays "".
TEST_F(ShellCommands, GetSettingsSortsMembersAndAddsTheEffectiveFolder) {
  Settings s = default_settings();
  s.api_url = "https://api.test";
  s.library_dir = "";
  // A set max_mbps dumps as 10.0, not 10.
  s.max_mbps = 10.0;
  s.branches = {{"zeta", "beta"}, {"alpha", "main"}, {"Mid", "x"}};
  state.settings.replace(s);
  const std::string games = default_games().string();
  EXPECT_EQ(get_settings(state).dump(),
            R"({"api_url":"https://api.test","auto_update_games":true,)"
            R"("branches":{"Mid":"x","alpha":"main","zeta":"beta"},"close_to_tray":true,"concurrency":6,)"
            R"("discord_rpc":true,"effective_library_dir":")" +
                games +
                R"(","effects":true,"library_dir":"","max_mbps":10.0,"notifications":true,"start_minimized":false})");

  s.library_dir = "/srv/lib";
  // Resetting max_mbps gives null, and a non-empty library_dir becomes the effective folder
  // unchanged.
  s.max_mbps.reset();
  state.settings.replace(s);
  const json value = get_settings(state);
  EXPECT_EQ(value["effective_library_dir"], "/srv/lib");
  EXPECT_EQ(value["library_dir"], "/srv/lib");
  EXPECT_TRUE(value["max_mbps"].is_null());
}

TEST_F(ShellCommands, EffectiveFolderWithInvalidUtf8IsReplaced) {
  // The two bytes are not valid UTF-8; the expected path holds one replacement sequence for each
  // of them, under data home, then com.pelmoran.launcher, then games.
  set_env("XDG_DATA_HOME", (root_ / "d\xFF\xC3").string());
  EXPECT_EQ(get_settings(state)["effective_library_dir"],
            (root_ / "d\xEF\xBF\xBD\xEF\xBF\xBD" / "com.pelmoran.launcher" / "games").string());
}

// Covers all four transitions of discord_rpc: off to on sends Set, on to off sends Clear, and no
// change sends nothing, even though concurrency changes in every case.
TEST_F(ShellCommands, SaveSettingsWritesThenSwitchesPresenceThenReplaces) {
  struct Case {
    bool before;
    bool after;
    std::optional<PresenceCommand::Kind> sent;
  };
  for (const Case c : {Case{false, true, PresenceCommand::Kind::Set}, Case{true, false, PresenceCommand::Kind::Clear},
                       Case{true, true, std::nullopt}, Case{false, false, std::nullopt}}) {
    SCOPED_TRACE(std::to_string(c.before) + "->" + std::to_string(c.after));
    // The recorder is shared by every case in the loop, so it is emptied before each one.
    presence->sent.clear();
    Settings old = default_settings();
    old.discord_rpc = c.before;
    state.settings.replace(old);

    Settings next = default_settings();
    next.discord_rpc = c.after;
    next.concurrency = 3;  // other members changing do not send anything
    ASSERT_TRUE(save_settings(state, next));
    // After a successful save the in-memory settings equal next, and the file holds exactly its
    // serialised text.
    EXPECT_EQ(state.settings.copy(), next);
    EXPECT_EQ(read_file(settings_file()), settings_to_json_text(next));

    if (!c.sent) {
      EXPECT_TRUE(presence->sent.empty());
      continue;
    }
    ASSERT_EQ(presence->sent.size(), 1u);
    const auto& cmd = presence->sent[0];
    EXPECT_EQ(cmd.kind, *c.sent);
    // A Set from a save carries the launcher's own details and state and restarts the timer.
    if (cmd.kind == PresenceCommand::Kind::Set) {
      EXPECT_EQ(cmd.details, "В лаунчере");
      EXPECT_EQ(cmd.state, "Pelmoran");
      EXPECT_TRUE(cmd.restart_timer);
    }
  }
}

// An empty object decodes to the defaults, whose discord_rpc is true, so switching from the old
// false value sends exactly one command.
TEST_F(ShellCommands, SaveSettingsOfAnEmptyObjectStoresDefaults) {
  Settings old = default_settings();
  old.discord_rpc = false;
  old.library_dir = "/x";
  state.settings.replace(old);
  const auto decoded = settings_from_value(json::object());
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(save_settings(state, decoded.value()));
  EXPECT_EQ(state.settings.copy(), default_settings());
  EXPECT_EQ(presence->sent.size(), 1u);
}

TEST_F(ShellCommands, FailedSaveChangesNothing) {
  // XDG_CONFIG_HOME names a plain file, so the settings folder cannot be made and the write fails;
  // the OS error text is compared verbatim.
  write_file(root_ / "plain-file", "x");
  set_env("XDG_CONFIG_HOME", (root_ / "plain-file").string());
  Settings old = default_settings();
  old.discord_rpc = false;
  state.settings.replace(old);

  Settings next = default_settings();  // turns presence on
  next.concurrency = 1;
  const auto outcome = save_settings(state, next);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "Not a directory (os error 20)");
  // Neither the stored settings nor presence change, so the write must come before both the
  // presence switch and the replace.
  EXPECT_EQ(state.settings.copy(), old);
  EXPECT_TRUE(presence->sent.empty());
}

TEST_F(ShellCommands, DiscordActivityFollowsTheSwitch) {
  // discord_activity returns null and sends Set with the caller's texts without restarting the
  // timer; once discord_rpc is off, it sends nothing.
  EXPECT_TRUE(discord_activity(state, "Играет", "Уровень 2").is_null());
  ASSERT_EQ(presence->sent.size(), 1u);
  EXPECT_EQ(presence->sent[0].kind, PresenceCommand::Kind::Set);
  EXPECT_EQ(presence->sent[0].details, "Играет");
  EXPECT_EQ(presence->sent[0].state, "Уровень 2");
  EXPECT_FALSE(presence->sent[0].restart_timer);

  state.settings.with([](Settings& s) { s.discord_rpc = false; });
  EXPECT_TRUE(discord_activity(state, "x", "y").is_null());
  EXPECT_EQ(presence->sent.size(), 1u);
}

// Cancelling sets only the named claim's flag; a repeat and an unknown slug both return null
// quietly, and neither entry is released by the cancel.
TEST_F(ShellCommands, CancelInstallSetsOnlyThatFlag) {
  auto game = state.installs.claim("game");
  auto other = state.installs.claim("other");
  EXPECT_TRUE(cancel_install(state, "game").is_null());
  EXPECT_TRUE(cancel_install(state, "game").is_null());
  EXPECT_TRUE(cancel_install(state, "missing").is_null());
  EXPECT_TRUE(game->cancel_flag()->load());
  EXPECT_FALSE(other->cancel_flag()->load());
  // The run removes its own entry.
  EXPECT_TRUE(state.installs.held("game"));
  EXPECT_TRUE(state.installs.held("other"));
}

TEST_F(ShellCommands, SystemLoginCodeIsNull) { EXPECT_TRUE(system_login_code().is_null()); }

// Builds a record's text around the given slug and files object; complete is pasted in verbatim,
// so passing "" leaves the member out.
std::string state_json(const std::string& game, const std::string& files, const char* complete) {
  return R"({"game": ")" + game +
         R"(", "branch": "main", "build_id": "b7", "version": "1.2.0",)"
         R"( "executable": "bin/game", "args": [], "files": )" +
         files + complete + "}";
}

// The slug comes from the record's game member, not the folder name, and size sums the file sizes,
// 10 + 32 = 42. A record without complete counts as false. Broken JSON, a folder without a record
// and a loose file are all skipped. Order is not fixed, so dumps are compared as a set.
TEST_F(ShellCommands, InstalledGamesListsRecordedFolders) {
  const auto lib = root_ / "library";
  state.settings.with([&](Settings& s) { s.library_dir = lib.string(); });
  // A library folder that does not exist gives an empty array, not an error.
  EXPECT_EQ(installed_games(state).dump(), "[]");  // folder missing

  write_file(
      lib / "a" / ".pelmoran" / "state.json",
      state_json("b",
                 R"({"x": {"size": 10, "sha256": "00", "mtime": 0}, "y/z": {"size": 32, "sha256": "11", "mtime": 0}})",
                 R"(, "complete": true)"));
  write_file(lib / "empty" / ".pelmoran" / "state.json", state_json("empty", "{}", ""));
  write_file(lib / "broken" / ".pelmoran" / "state.json", "{");
  std::filesystem::create_directories(lib / "no-record");
  write_file(lib / "loose-file", "x");

  const auto games = installed_games(state);
  ASSERT_EQ(games.size(), 2u);
  std::set<std::string> seen;
  for (const auto& game : games) {
    seen.insert(game.dump());
  }
  EXPECT_EQ(seen, (std::set<std::string>{
                      R"({"slug":"b","branch":"main","version":"1.2.0","build_id":"b7","dir":")" +
                          (lib / "a").string() + R"(","complete":true,"size":42})",
                      R"({"slug":"empty","branch":"main","version":"1.2.0","build_id":"b7","dir":")" +
                          (lib / "empty").string() + R"(","complete":false,"size":0})",
                  }));
}

// A FIFO, a link to /dev/zero or a 1 GiB sparse file at a game's record is no record, and the
// main-thread command answers at once. Only a hang passes the deadline.
TEST_F(ShellCommands, InstalledGamesAnswersWhateverStandsAtARecord) {
  const auto lib = root_ / "library";
  state.settings.with([&](Settings& s) { s.library_dir = lib.string(); });
  for (const char* game : {"fifo", "zero", "sparse"}) std::filesystem::create_directories(lib / game / ".pelmoran");
  ASSERT_EQ(::mkfifo((lib / "fifo" / ".pelmoran" / "state.json").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", lib / "zero" / ".pelmoran" / "state.json");
  write_file(lib / "sparse" / ".pelmoran" / "state.json", "{");
  // The sparse file starts with "{" and is then grown to 1 GiB without writing its contents.
  std::filesystem::resize_file(lib / "sparse" / ".pelmoran" / "state.json", std::uintmax_t{1} << 30);

  std::promise<std::string> answer;
  auto answered = answer.get_future();
  // Asking on another thread lets a hang be detected; the stuck thread cannot be joined, so _Exit
  // ends the whole process instead.
  std::thread asking([&answer, this] { answer.set_value(installed_games(state).dump()); });
  if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "installed_games still running after 20 s: hung\n");
    std::_Exit(1);
  }
  asking.join();
  // None of the three counts as a game.
  EXPECT_EQ(answered.get(), "[]");
}

TEST_F(ShellCommands, InstalledGamesOfAFolderWithOnlyFiles) {
  // With library_dir unset, the default games folder is scanned, and a plain file there is no
  // game.
  write_file(default_games() / "readme.txt", "x");
  EXPECT_EQ(installed_games(state).dump(), "[]");
}

}  // namespace
}  // namespace pelmoran::shell

/*
 * Tests the default settings and the settings file on disk: where its path comes from, loading
 * that falls back to the defaults for anything unreadable, and saving through a temporary file
 * renamed over the old one. The file tests run in an XDG test environment whose root_ holds the
 * test home folder.
 */
#include "shell/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"
#include "shell/settings_json.h"
#include "shell/tests/settings_support.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::shell {
namespace {

using testing::with;

TEST(DefaultSettings, MatchTheTable) {
  const Settings s = default_settings();
  EXPECT_EQ(s.api_url, pelmoran::build::kDefaultApiUrl);
  EXPECT_FALSE(s.library_dir.has_value());
  EXPECT_EQ(s.concurrency, 6u);
  EXPECT_FALSE(s.max_mbps.has_value());
  EXPECT_TRUE(s.close_to_tray);
  EXPECT_FALSE(s.start_minimized);
  EXPECT_TRUE(s.effects);
  EXPECT_TRUE(s.discord_rpc);
  EXPECT_TRUE(s.notifications);
  EXPECT_TRUE(s.auto_update_games);
  EXPECT_TRUE(s.branches.empty());
  // Value-initialised Settings equal the defaults, so the member initialisers and default_settings
  // agree.
  EXPECT_EQ(Settings{}, s);
}

class SettingsFiles : public testing::XdgTestEnv {};

TEST_F(SettingsFiles, PathFollowsXdgConfigHome) {
  EXPECT_EQ(settings_path(), settings_file());
  set_env("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(settings_path(), root_ / "home" / ".config" / "com.pelmoran.launcher" / "settings.json");
  unset_env("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_path(), root_ / "home" / ".config" / "com.pelmoran.launcher" / "settings.json");
}

TEST_F(SettingsFiles, UnresolvableConfigDirIsFatal) {
  unset_env("XDG_CONFIG_HOME");
  unset_env("HOME");
  // With neither variable set the process exits with code 101 and a message naming the config dir.
  EXPECT_EXIT(settings_path(), ::testing::ExitedWithCode(101), "config dir");
}

TEST_F(SettingsFiles, MissingFileGivesDefaultsAndFirstSaveCreatesIt) {
  EXPECT_EQ(load_settings(), default_settings());
  const Settings s = with([](Settings& v) {
    v.max_mbps = 5.0;
    v.branches = {{"g", "beta"}};
  });
  const auto saved = save_settings_file(s);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(settings_file()), settings_to_json_text(s));
  EXPECT_EQ(load_settings(), s);
  // Saving goes through a settings.json.tmp that is renamed into place, and none may remain once
  // the save succeeds.
  EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".tmp"));
}

TEST_F(SettingsFiles, SaveReplacesAnExistingFile) {
  // 4096 spaces of leading whitespace are skipped before the record is read; the save then
  // replaces this longer file entirely.
  write_file(settings_file(), std::string(4096, ' ') + "{\"start_minimized\": true}");
  EXPECT_TRUE(load_settings().start_minimized);
  const Settings s = with([](Settings& v) { v.concurrency = 2; });
  const auto saved = save_settings_file(s);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(settings_file()), settings_to_json_text(s));
}

TEST_F(SettingsFiles, BadFileGivesDefaults) {
  write_file(settings_file(), "{\"discord_rpc\": false, \"concurrency\": \"8\"}");
  EXPECT_EQ(load_settings(), default_settings());
  std::filesystem::remove(settings_file());
  // A folder at the file's path cannot be read as settings and also gives defaults rather than an
  // error.
  std::filesystem::create_directories(settings_file());  // a folder where the file should be
  EXPECT_EQ(load_settings(), default_settings());
}

TEST_F(SettingsFiles, WhatIsNotASettingsFileGivesDefaultsAtOnce) {
  const std::string valid = "{\"start_minimized\": true}";
  // A FIFO would block a plain read and /dev/zero never ends, so the loop runs under a 10-second
  // deadline; the third file is valid JSON refused only for being over 1 MiB.
  const std::function<void(const std::filesystem::path&)> plant[] = {
      [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
      [](const auto& at) { std::filesystem::create_symlink("/dev/zero", at); },
      [&](const auto& at) { write_file(at, valid + std::string(1024 * 1024, ' ')); },  // valid, but over 1 MiB
  };
  core::testing::run_with_deadline(std::chrono::seconds(10), [&] {
    for (const auto& put : plant) {
      std::filesystem::remove(settings_file());
      // Each plant first clears the previous one and makes sure the folder exists.
      std::filesystem::create_directories(settings_file().parent_path());
      put(settings_file());
      EXPECT_EQ(load_settings(), default_settings());
    }
  });
  // A link to a real settings file is still followed.
  std::filesystem::remove(settings_file());
  write_file(root_ / "dotfiles" / "settings.json", valid);
  std::filesystem::create_symlink(root_ / "dotfiles" / "settings.json", settings_file());
  EXPECT_TRUE(load_settings().start_minimized);
}

TEST_F(SettingsFiles, FolderThatCannotBeCreatedIsReturned) {
  write_file(root_ / "plain-file", "x");
  // Pointing XDG_CONFIG_HOME at a plain file makes creating the settings folder fail with ENOTDIR,
  // and the error text carries the OS error number.
  set_env("XDG_CONFIG_HOME", (root_ / "plain-file").string());
  const auto saved = save_settings_file(default_settings());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().os_error(), ENOTDIR);
  EXPECT_EQ(saved.error().text(), "Not a directory (os error 20)");
}

TEST_F(SettingsFiles, FailedReplaceLeavesNoTemporaryFile) {
  // A non-empty folder named settings.json makes the final rename fail after the temporary file
  // was written.
  std::filesystem::create_directories(settings_file() / "occupied");  // rename over a non-empty folder fails
  EXPECT_FALSE(save_settings_file(default_settings()));
  EXPECT_TRUE(std::filesystem::is_directory(settings_file() / "occupied"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(settings_file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"}) << "no temporary file is left";
}

}  // namespace
}  // namespace pelmoran::shell

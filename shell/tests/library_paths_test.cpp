/*
 * Tests how the games folder is chosen from the settings and the XDG environment, and how a game's
 * folder is built from a slug. The fixture's environment lets each test unset variables before
 * calling the functions under test.
 */
#include "shell/library_paths.h"

#include <gtest/gtest.h>

#include "shell/app_state.h"
#include "shell/tests/settings_support.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::shell {
namespace {

using testing::with;

class LibraryPaths : public testing::XdgTestEnv {};

TEST_F(LibraryPaths, GamesDir) {
  EXPECT_EQ(games_dir(default_settings()), default_games());
  // An empty library_dir counts as unset; a non-empty one, even padded with spaces and relative,
  // is taken exactly as written.
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = ""; })), default_games());
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = " rel/lib "; })), std::filesystem::path(" rel/lib "));
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = "/srv/games"; })), std::filesystem::path("/srv/games"));
  unset_env("XDG_DATA_HOME");
  EXPECT_EQ(games_dir(default_settings()), root_ / "home" / ".local/share" / "com.pelmoran.launcher" / "games");
}

TEST_F(LibraryPaths, UnresolvableDataDirIsFatalOnlyWhenNeeded) {
  unset_env("XDG_DATA_HOME");
  unset_env("HOME");
  // A set folder is returned without resolving the data dir, so only the default path below exits
  // with code 101.
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = "/lib"; })), std::filesystem::path("/lib"));
  EXPECT_EXIT(games_dir(default_settings()), ::testing::ExitedWithCode(101), "data dir");
}

TEST_F(LibraryPaths, GameDirForSlug) {
  AppState state;
  auto dir = game_dir_for_slug(state, "my-game-2");
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir.value(), default_games() / "my-game-2");

  state.settings.replace(with([](Settings& s) { s.library_dir = "/srv/lib"; }));
  EXPECT_EQ(game_dir_for_slug(state, "g").value(), std::filesystem::path("/srv/lib/g"));

  // The accepted slugs use only lowercase ASCII letters, digits and hyphens. Each rejected one is
  // empty, is "..", or holds some other character, and all get the same "bad slug" error.
  for (const std::string bad : {"", "G", "a_b", "a.b", "a/b", "a\\b", "a b", "é", ".."}) {
    const auto refused = game_dir_for_slug(state, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), Error::other("bad slug"));
  }
}

}  // namespace
}  // namespace pelmoran::shell

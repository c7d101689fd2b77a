#include "games/sdk_backup.h"

#include <gtest/gtest.h>

#include "core/beneath.h"
#include "games/tests/games_support.h"

namespace pelmoran::games {
namespace {

namespace fs = std::filesystem;
using testing::FakeGameSpec;

// The backup beside the executable goes; one reached only through a folder that is now a link
// to somewhere else stays where it is, as does a folder standing at the backup's name.
TEST(SdkBackup, RemovedOnlyBelowTheGameFolder) {
  core::testing::TempDir dir;
  const fs::path game = dir.path() / "game";
  const fs::path outside = dir.path() / "outside";
  testing::install_fake_game(game, FakeGameSpec{"bin/game", {}, {}, true});
  testing::write_file(game / "bin/libpelmoran_sdk.so.game", "the game's own");
  remove_sdk_backup(game);
  EXPECT_FALSE(fs::exists(fs::symlink_status(game / "bin/libpelmoran_sdk.so.game")));
  EXPECT_TRUE(fs::exists(game / "bin/game"));

  testing::write_file(outside / "libpelmoran_sdk.so.game", "someone else's");
  for (const core::BeneathResolver resolver : {core::BeneathResolver::kKernel, core::BeneathResolver::kComponentWalk}) {
    core::use_beneath_resolver(resolver);
    fs::rename(game / "bin", dir.path() / "bin-moved");
    fs::create_directory_symlink(outside, game / "bin");
    remove_sdk_backup(game);
    EXPECT_EQ(testing::read_file(outside / "libpelmoran_sdk.so.game"), "someone else's");
    fs::remove(game / "bin");
    fs::rename(dir.path() / "bin-moved", game / "bin");
  }
  core::use_beneath_resolver(core::BeneathResolver::kKernel);

  fs::create_directories(game / "bin/libpelmoran_sdk.so.game/inner");
  remove_sdk_backup(game);
  EXPECT_TRUE(fs::is_directory(game / "bin/libpelmoran_sdk.so.game/inner"));
}

}  // namespace
}  // namespace pelmoran::games

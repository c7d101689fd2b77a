#include "core/changed_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/beneath.h"
#include "core/uninstall.h"
#include "fixture_support.h"

namespace pelmoran::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const std::string kHash(64, 'e');

// A game folder whose record names each file as it is now on disk.
class GameFolder : public ::testing::Test {
 protected:
  void add(const std::string& path, const std::string& bytes) {
    write_file(game_ / path, bytes);
    testing::set_mtime(game_ / path, 1'650'000'000, 500);
    record(path);
  }
  void record(const std::string& path) {
    struct stat st {};
    ::stat((game_ / path).c_str(), &st);
    state_.files[path] = LocalFile{static_cast<std::uint64_t>(st.st_size), kHash, mtime_of(st)};
  }
  void save() { ASSERT_TRUE(save_state(state_, game_).ok()); }

  TempDir dir_;
  fs::path game_ = dir_.path() / "demo";
  InstallState state_{{"demo", "main", "1", "1.0", "run", {}}, {}, true};
};

TEST_F(GameFolder, ChangedFilesByMetadataOnly) {
  add("a/b", "1234");
  add("b", "xyz");
  add("c", "hello");
  add("same", "abc");
  write_file(game_ / "unrecorded", "never looked at");
  EXPECT_TRUE(changed_files(state_, game_).empty());

  fs::remove(game_ / "c");                // deleted by hand
  write_file(game_ / "b", "zzz");         // same length, written now
  write_file(game_ / "a" / "b", "5678");  // same length, other time
  write_file(game_ / "same", "xyz");      // other content, old time given back
  testing::set_mtime(game_ / "same", 1'650'000'000, 500);
  EXPECT_EQ(changed_files(state_, game_), (std::vector<std::string>{"a/b", "b", "c"}));
}

TEST_F(GameFolder, RefusedRecordedPathsCountAsChanged) {
  add("ok", "1");
  write_file(dir_.path() / "escape", "x");
  state_.files["../escape"] = state_.files["ok"];
  state_.files["/abs"] = state_.files["ok"];
  EXPECT_EQ(changed_files(state_, game_), (std::vector<std::string>{"../escape", "/abs"}));
}

TEST_F(GameFolder, UninstallRemovesRecordedFilesAndTheEmptyFolder) {
  add("bin/game", "exe");
  add("data/deep/x.pak", "pak");
  save();
  write_file(game_ / ".pelmoran" / "tmp" / "abc.part", "partial");
  const auto removed = uninstall(game_);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed.value(), 2u);
  EXPECT_FALSE(fs::exists(game_));
}

TEST_F(GameFolder, UninstallLeavesWhatItDidNotPlace) {
  add("sub/x", "x");
  add("saves/slot1", "progress");
  state_.files["sub/y"] = state_.files["sub/x"];  // recorded, already gone
  state_.files["../outside"] = state_.files["sub/x"];
  write_file(dir_.path() / "outside", "not ours");
  save();
  write_file(game_ / "saves" / "mine.log", "the game wrote this");

  const auto removed = uninstall(game_);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed.value(), 2u);  // sub/x and saves/slot1
  EXPECT_FALSE(fs::exists(game_ / "sub"));
  EXPECT_TRUE(fs::exists(game_ / "saves" / "mine.log"));
  EXPECT_TRUE(fs::exists(dir_.path() / "outside"));
  EXPECT_FALSE(fs::exists(game_ / ".pelmoran"));
  EXPECT_TRUE(fs::exists(game_));
}

TEST_F(GameFolder, UninstallOfAMissingFileKeepsItsEmptyFolder) {
  add("sub/y", "y");
  save();
  fs::remove(game_ / "sub" / "y");
  EXPECT_EQ(uninstall(game_).value(), 0u);
  EXPECT_TRUE(fs::is_directory(game_ / "sub"));
  EXPECT_FALSE(fs::exists(game_ / ".pelmoran"));
}

TEST_F(GameFolder, UninstallSkipsAPathThatIsNowAFolderOrALink) {
  add("dir", "x");
  add("link", "y");
  save();
  fs::remove(game_ / "dir");
  fs::create_directories(game_ / "dir");
  write_file(dir_.path() / "target", "keep");
  fs::remove(game_ / "link");
  fs::create_symlink(dir_.path() / "target", game_ / "link");
  EXPECT_EQ(uninstall(game_).value(), 1u);  // the link itself, not its target
  EXPECT_TRUE(fs::is_directory(game_ / "dir"));
  EXPECT_EQ(testing::read_file(dir_.path() / "target"), "keep");
}

// Without a readable record the engine cannot tell its files from the player's: a record cut
// short, missing or not a file deletes no file of the game; the engine's folder goes, and the
// game folder only when nothing else is left in it.
TEST_F(GameFolder, UninstallWithoutAReadableRecordKeepsTheGameFiles) {
  add("bin/game", "exe");
  add("saves/slot1.sav", "progress");
  save();
  const std::string whole = testing::read_file(game_ / ".pelmoran" / "state.json");
  const struct {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"cut short", [&] { write_file(game_ / ".pelmoran" / "state.json", whole.substr(0, whole.size() / 2)); }},
      {"missing", [&] { fs::remove(game_ / ".pelmoran" / "state.json"); }},
      {"a folder",
       [&] {
         fs::remove(game_ / ".pelmoran" / "state.json");
         write_file(game_ / ".pelmoran" / "state.json" / "x", "in the way");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game_);
    add("bin/game", "exe");
    add("saves/slot1.sav", "progress");
    save();
    write_file(game_ / ".pelmoran" / "tmp" / "abc.part", "partial");
    c.spoil();
    EXPECT_EQ(uninstall(game_).value(), 0u);
    EXPECT_EQ(testing::tree(game_), (std::vector<std::string>{"bin/", "bin/game", "saves/", "saves/slot1.sav"}));
    EXPECT_EQ(testing::read_file(game_ / "saves" / "slot1.sav"), "progress");
  }

  // Nothing but the engine's folder: the game folder goes with it.
  fs::remove_all(game_);
  write_file(game_ / ".pelmoran" / "state.json", "{broken");
  EXPECT_EQ(uninstall(game_).value(), 0u);
  EXPECT_FALSE(fs::exists(game_));
}

TEST_F(GameFolder, UninstallOfAFolderTheEngineNeverUsedRemovesNothing) {
  write_file(game_ / "left.txt", "x");
  EXPECT_EQ(uninstall(game_).value(), 0u);
  EXPECT_TRUE(fs::exists(game_ / "left.txt"));
}

// The game's executable is started only when it is reached without a link (through one it could
// be anything outside the folder) and lies outside the engine's own folder; a refusal says why.
TEST_F(GameFolder, ExecutableOutsideTheGameOrInTheEngineFolderIsRefused) {
  write_file(game_ / "bin" / "run", "#!/bin/sh\n");
  write_file(game_ / "a.bin", "a file");
  write_file(game_ / ".pelmoran" / "run", "#!/bin/sh\n");
  write_file(dir_.path() / "outside" / "run", "#!/bin/sh\n");
  fs::create_directory_symlink(dir_.path() / "outside", game_ / "linked");
  fs::create_symlink(dir_.path() / "outside" / "run", game_ / "run-link");
  EXPECT_TRUE(check_executable_inside(game_, "bin/run"));
  EXPECT_TRUE(check_executable_inside(game_, "missing/run"));  // left for the start to report
  const std::string through_link = " goes through a link and may lead outside the game folder";
  const std::pair<std::string, std::string> refused[] = {
      {"linked/run", through_link},
      {"run-link", through_link},
      {"a.bin/x", " lies beneath a.bin, which is not a folder"},
      {".pelmoran/run", " lies in the launcher's own folder"},
      {".pelmoran", " lies in the launcher's own folder"},
  };
  for (const BeneathResolver resolver : {BeneathResolver::kKernel, BeneathResolver::kComponentWalk}) {
    use_beneath_resolver(resolver);
    for (const auto& [executable, why] : refused) {
      const auto result = check_executable_inside(game_, executable);
      ASSERT_FALSE(result) << executable;
      EXPECT_EQ(result.error().text(), "bad executable path: " + executable + why);
    }
  }
  use_beneath_resolver(BeneathResolver::kKernel);
}

}  // namespace
}  // namespace pelmoran::core

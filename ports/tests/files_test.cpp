#include "ports/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;
using core::testing::run_with_deadline;
using core::testing::TempDir;
using core::testing::write_file;

std::string contents(const fs::path& path) { return core::testing::read_file(path); }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, RenamesANewFileOverTheTargetAndLeavesNothingElse) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  write_file(target, "old");
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);

  ASSERT_TRUE(replace_file(target, "new", ReplaceOptions{.mode = 0751, .exact_mode = true}));
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(contents(target), "new");
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over, not rewritten in place";
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(ReplaceFile, NeverWritesThroughAPlantedLink) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside";
  write_file(outside, "keep");
  const fs::path folder = dir.path() / ".pelmoran";
  fs::create_directories(folder);
  // A fixed temporary name that someone pointed elsewhere.
  fs::create_symlink(outside, folder / "state.json.tmp");
  ASSERT_TRUE(replace_file(folder / "state.json", "record", ReplaceOptions{.temp_name = "state.json.tmp"}));
  EXPECT_EQ(contents(outside), "keep");
  EXPECT_EQ(contents(folder / "state.json"), "record");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"state.json"});

  // A link in place of a new file is refused outright.
  fs::create_symlink(outside, folder / "library.new");
  const auto refused = write_new_file(folder / "library.new", "bytes");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::io(EEXIST));
  EXPECT_EQ(contents(outside), "keep");
}

TEST(ReplaceFile, AFailedWriteKeepsTheTargetAndRemovesItsTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "state.json";
  write_file(target, "previous");
  // A folder with content where the fixed temporary name goes: the write fails before a rename.
  write_file(dir.path() / "state.json.tmp" / "x", "x");
  EXPECT_FALSE(replace_file(target, "next", ReplaceOptions{.temp_name = "state.json.tmp"}));
  EXPECT_EQ(contents(target), "previous");

  const auto missing = replace_file(dir.path() / "absent" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::io(ENOENT));
}

TEST(ReadFile, TakesTheWholeFileUpToItsLimit) {
  TempDir dir;
  write_file(dir.path() / "f", "12345");
  EXPECT_EQ(read_file(dir.path() / "f", 5).value(), "12345");
  const auto large = read_file(dir.path() / "f", 4);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), Error::io(EFBIG));
  EXPECT_EQ(read_file(dir.path() / "missing").error(), Error::io(ENOENT));
  EXPECT_EQ(read_file(dir.path()).error(), Error::io(EISDIR));
}

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaitingOrReading) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir.path() / "zero";
  fs::create_symlink("/dev/zero", zero);
  const fs::path huge = dir.path() / "huge";
  write_file(huge, "");
  fs::resize_file(huge, 300u << 20);  // sparse: reading it would take the time and memory
  const fs::path linked = dir.path() / "linked";
  write_file(dir.path() / "real", "{}");
  fs::create_symlink(dir.path() / "real", linked);

  const Error not_regular = Error::other("not a regular file");
  struct Case {
    fs::path path;
    Error error;
  };
  const Case refused[] = {
      {fifo, not_regular},  // no writer: a blocking open would wait for ever
      {zero, not_regular},  // endless
      {huge, Error::io(EFBIG)},
  };
  // A hang here is the fault itself.
  run_with_deadline(std::chrono::seconds(30), [&] {
    for (const auto& c : refused) {
      const auto read = read_file(c.path, kConfigFileLimit);
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error(), c.error) << c.path;
    }
    EXPECT_EQ(read_file(linked, kConfigFileLimit).value(), "{}") << "a link to a regular file is read";
  });
}

TEST(PrivateDir, CreatesOneOnlyThisUserCanEnterAndRefusesAnyOther) {
  TempDir dir;
  const fs::path made = dir.path() / "cache" / "app" / "run";
  ASSERT_TRUE(make_private_dir(made));
  struct stat st {};
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(make_private_dir(made)) << "the same folder again";

  // What someone may have put there first.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    Error error;
  };
  const Error not_private = Error::other("not a private folder of this user");
  std::vector<Case> cases = {
      {"a link to a private folder", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); },
       Error::io(ENOTDIR)},
      {"a folder others can enter", [](const fs::path& at) { fs::create_directory(at); ::chmod(at.c_str(), 0755); },
       not_private},
      {"a file", [](const fs::path& at) { write_file(at, ""); }, Error::io(ENOTDIR)},
  };
  if (::geteuid() == 0) {
    cases.push_back({"another user's folder",
                     [](const fs::path& at) {
                       fs::create_directory(at);
                       ::chmod(at.c_str(), 0700);
                       ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
                     },
                     not_private});
  }
  for (const auto& c : cases) {
    const fs::path at = dir.path() / c.name;
    c.plant(at);
    const auto taken = make_private_dir(at);
    ASSERT_FALSE(taken) << c.name;
    EXPECT_EQ(taken.error().text(), c.error.text()) << c.name;
  }
}

}  // namespace
}  // namespace pelmoran::ports

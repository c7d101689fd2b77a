/*
 * Exercises the file helpers of ports/files.h on real temporary folders: whole-file replacement,
 * the piecewise FileReplacement that leaves nothing behind unless committed, the check that
 * predicts whether a replace will be allowed, bounded reads, and creation of a private folder.
 * Each test makes its own TempDir and plants files, links, fifos, attributes or other owners
 * there. It then checks contents, inode, mode and the folder's sorted listing. The root-only case
 * runs each check as another user with ActingAs and sets attributes with chattr, undoing them when
 * the case ends.
 */
#include "ports/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"
#include "ports/tests/acting_as.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;
using core::testing::run_with_deadline;
using core::testing::TempDir;
using core::testing::write_file;
using ports::testing::ActingAs;

std::string contents(const fs::path& path) { return core::testing::read_file(path); }

// Sorting makes the listing comparable to a fixed vector whatever order the directory yields; a
// lone target name shows no temporary file was left beside it.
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

  // The mode check below masks with 07777, so the special bits count too and 0751 must come out
  // exactly.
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
  // The target itself a link that someone pointed elsewhere: the link is replaced, not followed.
  fs::create_symlink(outside, folder / "state.json");
  // Success here means the link itself became the regular file: outside still reads keep, and
  // nothing besides state.json is left in the folder.
  ASSERT_TRUE(replace_file(folder / "state.json", "record"));
  EXPECT_EQ(contents(outside), "keep");
  EXPECT_EQ(contents(folder / "state.json"), "record");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"state.json"});

  // A link in place of a new file is refused outright.
  fs::create_symlink(outside, folder / "library.new");
  // An exclusive create fails with EEXIST on any existing name, a dangling or foreign link
  // included, so the bytes never reach outside.
  const auto refused = write_new_file(folder / "library.new", "bytes");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::io(EEXIST));
  EXPECT_EQ(contents(outside), "keep");
}

TEST(ReplaceFile, AFailedReplaceKeepsTheTargetAndRemovesItsTemporaryFile) {
  TempDir dir;
  // A folder with content where the file goes: the rename over it fails.
  const fs::path target = dir.path() / "state.json";
  // Writing x under target makes state.json a non-empty folder, and renaming a regular file over a
  // folder fails.
  write_file(target / "x", "previous");
  EXPECT_FALSE(replace_file(target, "next"));
  EXPECT_EQ(contents(target / "x"), "previous");
  // Only state.json is listed, so the temporary file made for the failed replace was removed
  // again.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});

  // The parent folder does not exist, so there is nowhere to put even the temporary file, and the
  // error is ENOENT.
  const auto missing = replace_file(dir.path() / "absent" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::io(ENOENT));
}

TEST(FileReplacement, WritesInPiecesAndLeavesNothingUnlessCommitted) {
  TempDir dir;
  const fs::path target = dir.path() / "program";
  write_file(target, "old");
  {
    auto dropped = FileReplacement::begin(target);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped.value().write("half"));
    // While the replacement is open, its temporary file sits in the same folder as the target.
    EXPECT_EQ(names_in(dir.path()).size(), 2u);  // the target and the temporary file beside it
  }
  // Leaving the scope without commit drops the replacement: the target keeps old and the temporary
  // file is gone.
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"program"});

  auto replacement = FileReplacement::begin(target, ReplaceOptions{.mode = 0700, .exact_mode = true});
  ASSERT_TRUE(replacement);
  // Pieces are appended in order, so "new " + "in " + "pieces" gives "new in pieces".
  for (const char* piece : {"new ", "in ", "pieces"}) ASSERT_TRUE(replacement.value().write(piece));
  ASSERT_TRUE(replacement.value().commit());
  EXPECT_EQ(contents(target), "new in pieces");
  EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0700));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"program"});
}

// What check_replace_allowed says is what the kernel then does: each case is checked, then
// replaced for real by the same user. Another user's rules are tried by acting as that user on
// this thread alone (ports/tests/acting_as.h); immutable and append-only files need the
// superuser's CAP_LINUX_IMMUTABLE and a file system that keeps those attributes.
TEST(ReplaceAllowed, SaysWhatTheReplaceWillMeet) {
  // Changing owners, acting as other users and setting the immutable or append-only attribute all
  // need root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: files of other users and the immutable attribute";
  constexpr uid_t kFolderOwner = 4242;
  constexpr uid_t kFileOwner = 4343;
  constexpr uid_t kStranger = 4444;
  // allowed is expected from both the check and the real replace; by_folder is checked only when
  // the check refuses.
  struct Case {
    const char* name;
    unsigned folder_mode;
    const char* folder_attribute;  // for chattr, or ""
    const char* file_attribute;
    uid_t as;
    bool allowed;
    bool by_folder;
  };
  // In a sticky folder only the file's owner, the folder's owner or the superuser may replace a
  // file. A stranger facing a 0755 folder lacks write permission on the folder, so that refusal
  // comes from the folder.
  const Case cases[] = {
      {"the superuser, a plain folder", 0755, "", "", 0, true, false},
      {"a stranger, a sticky folder", 01777, "", "", kStranger, false, false},
      {"the file's owner, a sticky folder", 01777, "", "", kFileOwner, true, false},
      {"the folder's owner, a sticky folder", 01777, "", "", kFolderOwner, true, false},
      {"the superuser, a sticky folder", 01777, "", "", 0, true, false},
      {"a stranger, a folder closed to others", 0755, "", "", kStranger, false, true},
      {"the superuser, an immutable file", 0755, "", "+i", 0, false, false},
      {"the superuser, an append-only file", 0755, "", "+a", 0, false, false},
      {"the superuser, an immutable folder", 0755, "+i", "", 0, false, true},
      {"the superuser, an append-only folder", 0755, "+a", "", 0, false, true},
  };
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  for (const auto& c : cases) {
    const fs::path folder = dir.path() / c.name;
    const fs::path target = folder / "program";
    write_file(target, "old");
    // Folder and file get different owners so the sticky cases can tell the folder's owner, the
    // file's owner and a stranger apart.
    ASSERT_EQ(::chown(folder.c_str(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    ASSERT_EQ(::chown(target.c_str(), kFileOwner, kFileOwner), 0);
    auto chattr = [](const char* attribute, const fs::path& at) {
      return std::string("chattr ") + attribute + " '" + at.string() + "' 2>/dev/null";
    };
    // The destructor runs at the end of each iteration, also on continue, clearing the attributes
    // so the next case and TempDir can change or delete the files.
    struct Undo {
      std::vector<std::string> commands;
      ~Undo() {
        for (const auto& command : commands) std::system(command.c_str());
      }
    } undo;
    bool skipped = false;
    for (const auto& [attribute, at] : {std::pair{c.file_attribute, target}, std::pair{c.folder_attribute, folder}}) {
      if (*attribute == '\0') continue;
      // A failed chattr means the file system cannot hold the attribute, and the case is skipped
      // rather than failed.
      if (std::system(chattr(attribute, at).c_str()) != 0) skipped = true;
      // The undo command is queued even when chattr failed, so a partly applied pair is still
      // cleared.
      undo.commands.push_back(chattr("-ia", at));
    }
    if (skipped) {
      std::cout << "skipped \"" << c.name << "\": this file system keeps no such attribute\n";
      continue;
    }
    const auto before = names_in(folder);
    Result<void, ReplaceRefused> allowed;
    Result<void> replaced;
    {
      ActingAs user(c.as);
      // The superuser cases need no switch of identity; any other case must really act as its
      // user.
      ASSERT_TRUE(c.as == 0 || user.acting()) << c.name;
      allowed = check_replace_allowed(target);
      // The check may probe the folder, but whatever it makes there must be gone when it returns.
      EXPECT_EQ(names_in(folder), before) << c.name << ": the probe stays";
      replaced = replace_file(target, "new");
    }
    EXPECT_EQ(static_cast<bool>(allowed), c.allowed) << c.name;
    // The real replace by the same user must agree with the check; a mismatch means the check
    // mispredicts the kernel.
    EXPECT_EQ(static_cast<bool>(replaced), c.allowed) << c.name << ": the kernel disagrees";
    if (!allowed) {
      EXPECT_EQ(allowed.error().by_folder, c.by_folder) << c.name << ": " << allowed.error().error.text();
    }
    EXPECT_EQ(contents(target), c.allowed ? "new" : "old") << c.name;
  }
}

TEST(ReadFile, TakesTheWholeFileUpToItsLimit) {
  TempDir dir;
  write_file(dir.path() / "f", "12345");
  // The limit is inclusive: a 5-byte file passes with limit 5 and fails with EFBIG at limit 4.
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
  // 300u << 20 is 300 MiB, above kConfigFileLimit since EFBIG is expected; the size must be
  // refused without reading the file.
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
    // Links are followed to their target's type: a link to /dev/zero is refused, while a link to a
    // regular file is read.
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
  // Calling it again on an existing private folder of this user succeeds.
  EXPECT_TRUE(make_private_dir(made)) << "the same folder again";

  // What someone may have put there first.
  const fs::path elsewhere = dir.path() / "elsewhere";
  // elsewhere is itself private, so refusing the link shows the link is not followed.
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
      {"a folder others can enter",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0755);
       },
       not_private},
      {"a file", [](const fs::path& at) { write_file(at, ""); }, Error::io(ENOTDIR)},
  };
  // Only root can give a folder to another user, here uid 65534.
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
    // Errors are compared by their text.
    EXPECT_EQ(taken.error().text(), c.error.text()) << c.name;
  }
}

}  // namespace
}  // namespace pelmoran::ports

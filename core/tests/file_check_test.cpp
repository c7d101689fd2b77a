/*
 * Tests file hashing, the two-step check of a local file against a file entry, and the placing of
 * a downloaded staging file at every path that shares its content, all on files in a temporary
 * folder. check_path chains measure_file and confirm_file by a whole path with an optional earlier
 * record, and returns a record only when the file matches. place_downloaded_file takes the staging
 * file and the entries and returns a fresh record per placed path. Tests set last-write times
 * where the record comparison depends on them, then compare the returned records with what stat
 * reports.
 */
#include "core/file_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/place_file.h"
#include "fixture_support.h"

namespace pelmoran::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The record the code under test should return for a path: its current size, the given digest, and
// its last-write time through mtime_of, the same conversion the records use.
LocalFile fresh_record(const fs::path& path, const std::string& sha) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return LocalFile{static_cast<std::uint64_t>(st.st_size), sha, mtime_of(st)};
}

// Both steps of the check by a whole path, with the previous record and the answer as LocalFile.
std::optional<LocalFile> check_path(const fs::path& path, const FileEntry& entry,
                                    const std::optional<LocalFile>& previous, bool quick) {
  // The RecordedFile's first field stays empty; only size, digest and last-write time come from
  // the earlier record.
  std::optional<RecordedFile> recorded;
  if (previous) recorded = RecordedFile{{}, previous->size, previous->sha256, previous->mtime};
  auto stamp = measure_file(AT_FDCWD, path.c_str(), entry);
  // confirm_file runs only when measure_file found a candidate; the quick flag lets it accept a
  // matching record without hashing.
  if (stamp) stamp = confirm_file(AT_FDCWD, path.c_str(), entry, *stamp, recorded ? &*recorded : nullptr, quick);
  if (!stamp) return std::nullopt;
  // The answer takes the entry's digest, since a confirmed file holds that content.
  return LocalFile{stamp->size, entry.sha256, stamp->mtime};
}

TEST(Sha256File, KnownDigestsAndOpenError) {
  TempDir dir;
  write_file(dir.path() / "empty", "");
  write_file(dir.path() / "abc", "abc");
  EXPECT_EQ(sha256_file(dir.path() / "empty").value(), kEmptySha);
  EXPECT_EQ(sha256_file(dir.path() / "abc").value(), kAbcSha);
  const auto missing = sha256_file(dir.path() / "missing");
  ASSERT_FALSE(missing);
  // A missing file reports its errno and the OS text followed by that number.
  EXPECT_EQ(missing.error().os_error(), ENOENT);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(Sha256File, SpansSeveralReads) {
  TempDir dir;
  // 1 MiB + 3 bytes of 'a': two full reads and a short one. Digest from `sha256sum`.
  write_file(dir.path() / "big", std::string((1 << 20) + 3, 'a'));
  // The first 64 characters of sha256sum's output line are the hex digest.
  FILE* pipe = ::popen(("sha256sum " + (dir.path() / "big").string()).c_str(), "r");
  ASSERT_TRUE(pipe);
  char line[128] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
  ::pclose(pipe);
  EXPECT_EQ(sha256_file(dir.path() / "big").value(), std::string(line, 64));
}

TEST(CheckFile, LengthHashAndQuickPath) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  write_file(file, "abc");
  const FileEntry entry{"f", 3, kAbcSha};

  // A missing file, a length other than the entry's, and a digest given in upper case each fail;
  // the digest is compared as lower-case hex text.
  EXPECT_FALSE(check_path(dir.path() / "missing", entry, std::nullopt, false));
  EXPECT_FALSE(check_path(file, FileEntry{"f", 4, kAbcSha}, std::nullopt, false));
  EXPECT_FALSE(check_path(file, FileEntry{"f", 3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
                          std::nullopt, false));
  // Quick with no record still checks the content and returns the fresh record.
  EXPECT_EQ(check_path(file, entry, std::nullopt, true), fresh_record(file, kAbcSha));

  // Same length and last-write time but other content: only the quick path trusts the record.
  testing::set_mtime(file, 1'600'000'000, 0);
  const LocalFile recorded = fresh_record(file, kAbcSha);
  write_file(file, "xyz");
  testing::set_mtime(file, 1'600'000'000, 0);
  // The quick path returns the record unchanged, so the new content goes unseen; the full check
  // hashes and refuses it.
  EXPECT_EQ(check_path(file, entry, recorded, true), recorded);
  EXPECT_FALSE(check_path(file, entry, recorded, false));
  // A record of other content is not trusted either.
  EXPECT_FALSE(check_path(file, entry, LocalFile{3, std::string(64, '0'), recorded.mtime}, true));

  // Last-write time changed, content right: hashed, and the new mtime comes back.
  write_file(file, "abc");
  // Content right but time moved by 100 s: the record no longer matches, so the file is hashed and
  // a new record returned.
  testing::set_mtime(file, 1'600'000'100, 0);
  const auto rechecked = check_path(file, entry, recorded, true);
  ASSERT_TRUE(rechecked);
  // Times are in nanoseconds: 1600000100 s become 1600000100 × 10^9 ns.
  EXPECT_EQ(rechecked->mtime, Uint128{1'600'000'100} * 1'000'000'000u);
}

// Records written before last-write times were kept in 100 ns units hold every nanosecond.
// They still read, but no longer match a fresh reading, so the file is hashed again.
TEST(CheckFile, RecordInFullNanosecondsIsCheckedAgain) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  const FileEntry entry{"f", 3, kAbcSha};
  // The old record keeps 123456789 ns, while a fresh reading in 100 ns units gives 123456700, so
  // the two never match.
  const LocalFile old_record{3, kAbcSha, Uint128{1'600'000'000'123'456'789}};
  write_file(file, "xyz");
  testing::set_mtime(file, 1'600'000'000, 123'456'789);
  EXPECT_FALSE(check_path(file, entry, old_record, true));

  write_file(file, "abc");
  testing::set_mtime(file, 1'600'000'000, 123'456'789);
  const auto rechecked = check_path(file, entry, old_record, true);
  ASSERT_TRUE(rechecked);
  // The rechecked record holds the rounded time, 1600000000123456700.
  EXPECT_EQ(rechecked->mtime, Uint128{1'600'000'000'123'456'700});
}

// Whatever stands at a path and is not a regular file (after links) is not the entry's file,
// and finding that out never blocks: a FIFO without a writer, an endless device.
TEST(CheckFile, SpecialFilesAreMismatchesFoundWithoutBlocking) {
  TempDir dir;
  const FileEntry empty{"f", 0, kEmptySha};
  // A FIFO with no writer would block a plain open for reading.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir.path() / "fifo", dir.path() / "link-to-fifo");
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_symlink("/dev/null", dir.path() / "null");
  // /dev/null is empty, so with the empty entry's size and digest only its type tells it apart;
  // the record also matches size 0 for the quick path.
  for (const char* name : {"fifo", "link-to-fifo", "zero", "null"}) {
    SCOPED_TRACE(name);
    // A check that blocks on open or read outlasts the deadline, which ends the whole test
    // program.
    testing::run_with_deadline(std::chrono::seconds(20), [&] {
      EXPECT_FALSE(check_path(dir.path() / name, empty, std::nullopt, false));
      EXPECT_FALSE(check_path(dir.path() / name, empty, LocalFile{0, kEmptySha, 0}, true));
    });
  }
}

class PlaceDownloadedFile : public ::testing::Test {
 protected:
  // The staging file is named after its digest in the game folder's staging folder and holds
  // "abc".
  fs::path blob() {
    const fs::path path = dir_.path() / "game" / ".pelmoran" / "tmp" / (std::string(kAbcSha) + ".part");
    write_file(path, "abc");
    return path;
  }
  fs::path game() const { return dir_.path() / "game"; }
  TempDir dir_;
};

TEST_F(PlaceDownloadedFile, OneEntryIsARename) {
  const fs::path part = blob();
  const FileEntry entries[] = {{"bin/x", 3, kAbcSha}};
  const auto placed = place_downloaded_file(game(), part, entries);
  ASSERT_TRUE(placed);
  ASSERT_EQ(placed->size(), 1u);
  EXPECT_EQ(placed.value()[0].first, "bin/x");
  EXPECT_EQ(placed.value()[0].second, fresh_record(game() / "bin" / "x", kAbcSha));
  // The single entry takes the staging file itself, so none remains.
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(read_file(game() / "bin" / "x"), "abc");
}

TEST_F(PlaceDownloadedFile, CopiesFirstThenThePrimaryLast) {
  const fs::path part = blob();
  // An existing file at a target path is replaced.
  write_file(game() / "z", "old damaged copy");
  const FileEntry entries[] = {{"x", 3, kAbcSha}, {"d/y", 3, kAbcSha}, {"z", 3, kAbcSha}};
  const auto placed = place_downloaded_file(game(), part, entries);
  ASSERT_TRUE(placed);
  std::vector<std::string> order;
  for (const auto& [path, record] : placed.value()) {
    order.push_back(path);
    EXPECT_EQ(record, fresh_record(game() / path, kAbcSha)) << path;
    EXPECT_EQ(read_file(game() / path), "abc") << path;
  }
  // Later entries get copies first, in their listed order, and the first entry, x, takes the
  // staging file last.
  EXPECT_EQ(order, (std::vector<std::string>{"d/y", "z", "x"}));
  struct stat x, y;
  ::stat((game() / "x").c_str(), &x);
  ::stat((game() / "d" / "y").c_str(), &y);
  EXPECT_NE(x.st_ino, y.st_ino);                  // independent files, not links
  EXPECT_TRUE(fs::is_empty(part.parent_path()));  // no copy left behind in the staging folder
}

TEST_F(PlaceDownloadedFile, CopyReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path part = blob();
  write_file(dir_.path() / "outside.txt", "precious");
  fs::create_directories(game());
  fs::create_symlink(dir_.path() / "outside.txt", game() / "y");
  const FileEntry entries[] = {{"x", 3, kAbcSha}, {"y", 3, kAbcSha}};
  ASSERT_TRUE(place_downloaded_file(game(), part, entries));
  // The copy replaces the link itself; the file it pointed to keeps its content.
  EXPECT_EQ(read_file(dir_.path() / "outside.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(game() / "y"));
  EXPECT_EQ(read_file(game() / "y"), "abc");
}

TEST_F(PlaceDownloadedFile, RefusedSecondPathStopsBeforeCopying) {
  const fs::path part = blob();
  const FileEntry entries[] = {{"a/x", 3, kAbcSha}, {"../y", 3, kAbcSha}, {"z", 3, kAbcSha}};
  const auto placed = place_downloaded_file(game(), part, entries);
  ASSERT_FALSE(placed);
  // Nothing is placed, though the folder for the first entry already exists; the staging file
  // stays for a later try.
  EXPECT_EQ(placed.error(), InstallError::bad_path("../y"));
  EXPECT_TRUE(fs::is_directory(game() / "a"));
  EXPECT_FALSE(fs::exists(game() / "a" / "x"));
  EXPECT_FALSE(fs::exists(game() / "z"));
  EXPECT_FALSE(fs::exists(dir_.path() / "y"));
  EXPECT_TRUE(fs::exists(part));
}

TEST_F(PlaceDownloadedFile, WhatStandsWhereTheOtherKindMustGoIsCleared) {
  // Whether or not a record names them: the game folder is the engine's.
  write_file(game() / "file", "x");
  write_file(game() / "folder" / "old" / "deep.txt", "y");
  write_file(dir_.path() / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(dir_.path() / "outside", game() / "linked");
  // A regular file where a folder must go, a folder with content where a file must go, and a
  // linked folder on the path are each replaced.
  const FileEntry entries[] = {{"file/inside", 3, kAbcSha}, {"folder", 3, kAbcSha}, {"linked/x", 3, kAbcSha}};
  const auto placed = place_downloaded_file(game(), blob(), entries);
  ASSERT_TRUE(placed) << placed.error().display();
  for (const char* path : {"file/inside", "folder", "linked/x"}) EXPECT_EQ(testing::read_file(game() / path), "abc");
  EXPECT_FALSE(fs::is_symlink(game() / "linked"));
  // The linked folder's target keeps its content.
  EXPECT_EQ(testing::tree(dir_.path() / "outside"), std::vector<std::string>{"keep.txt"});
}

}  // namespace
}  // namespace pelmoran::core

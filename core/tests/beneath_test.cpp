/*
 * Tests the beneath helpers against a game folder in which data is a symlink to a sibling outside
 * folder and link.txt is a symlink to a file there. Each case runs once for each BeneathResolver
 * value through the parameterised fixture. SetUp selects the resolver and TearDown puts back the
 * kernel one, so later tests see the default. Snapshots of outside_tree taken before and after
 * show that opening, making, removing and pruning never change anything reached through a link.
 */
#include "core/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"

namespace pelmoran::core {
namespace {

namespace fs = std::filesystem;

// Every case runs with the kernel's resolver and with the walk that stands in where it is missing.
class Beneath : public ::testing::TestWithParam<BeneathResolver> {
 protected:
  void SetUp() override {
    use_beneath_resolver(GetParam());
    testing::write_file(outside() / "secret.txt", "outside");
    testing::write_file(game() / "real" / "file.txt", "inside");
    fs::create_directory_symlink(outside(), game() / "data");
    fs::create_symlink(outside() / "secret.txt", game() / "link.txt");
    // root is the descriptor every call resolves against; a failed open ends the test before any
    // case uses it.
    root = open_folder(game());
    ASSERT_TRUE(root.valid());
  }
  void TearDown() override { use_beneath_resolver(BeneathResolver::kKernel); }

  fs::path game() const { return dir.path() / "game"; }
  fs::path outside() const { return dir.path() / "outside"; }
  std::vector<std::string> outside_tree() const { return testing::tree(outside()); }

  testing::TempDir dir;
  ports::UniqueFd root;
};

TEST_P(Beneath, OpensPlainPathsAndRefusesALinkInAnyComponent) {
  EXPECT_TRUE(open_beneath(root.get(), "real/file.txt", O_RDONLY).valid());
  EXPECT_TRUE(open_beneath(root.get(), "real", O_PATH | O_DIRECTORY).valid());
  // An empty relative path opens the root folder itself.
  EXPECT_TRUE(open_beneath(root.get(), "", O_PATH | O_DIRECTORY).valid());
  for (const char* rel : {"data/secret.txt", "link.txt", "data"}) {
    for (int flags : {O_RDONLY, O_PATH | O_DIRECTORY}) {
      // errno is reset so that the check sees only what this call set; either ELOOP or ENOTDIR
      // counts as a refusal.
      errno = 0;
      EXPECT_FALSE(open_beneath(root.get(), rel, flags).valid()) << rel;
      EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << rel << ": " << errno;
    }
  }
  // Creating through a linked folder never creates outside.
  EXPECT_FALSE(open_beneath(root.get(), "data/new.txt", O_WRONLY | O_CREAT, 0644).valid());
  EXPECT_FALSE(fs::exists(outside() / "new.txt"));
}

TEST_P(Beneath, MakingFoldersReplacesWhatStandsInTheWayButNeverItsTarget) {
  testing::write_file(game() / "file-here", "a file where a folder must go");
  const std::vector<std::string> before = outside_tree();
  // In these paths a link to a folder, a link to a file, a plain file or nothing stands in the
  // way. A real folder must result, and symlink_status is used so that a link to a folder does not
  // pass.
  for (const char* rel : {"data/sub", "link.txt/sub", "file-here/sub", "fresh/a/b"}) {
    const ports::UniqueFd made = make_dirs_beneath(root.get(), rel);
    ASSERT_TRUE(made.valid()) << rel << ": " << errno;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(game() / rel))) << rel;
  }
  EXPECT_EQ(outside_tree(), before);
  EXPECT_EQ(testing::read_file(outside() / "secret.txt"), "outside");
}

// Workers placing files side by side meet the same link in their way: whichever replaces it, the
// others find the folder it made and go on.
TEST_P(Beneath, WorkersMakingOneFolderAtOnceAllGetIt) {
  const std::vector<std::string> before = outside_tree();
  // Two hundred rounds give the four threads many chances to race on replacing the same data link;
  // each round recreates the link first.
  for (int round = 0; round < 200; ++round) {
    fs::remove_all(game() / "data");
    fs::create_directory_symlink(outside(), game() / "data");
    std::atomic<int> made{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
      workers.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        const std::string rel = "data/w" + std::to_string(i);
        if (make_dirs_beneath(root.get(), rel).valid()) ++made;
      });
    }
    go = true;
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(made, 4) << "round " << round;
  }
  EXPECT_EQ(outside_tree(), before);
}

TEST_P(Beneath, RemovingATreeRemovesLinksAsLinks) {
  testing::write_file(game() / "tree" / "deep" / "x", "x");
  fs::create_directory_symlink(outside(), game() / "tree" / "deep" / "out");
  fs::create_symlink(outside() / "secret.txt", game() / "tree" / "to-secret");
  const std::vector<std::string> before = outside_tree();
  EXPECT_EQ(remove_tree_at(root.get(), "tree"), 0);
  // data is a link to a folder, so the link itself must be deleted without descending into
  // outside().
  EXPECT_EQ(remove_tree_at(root.get(), "data"), 0);  // the link itself
  EXPECT_FALSE(fs::exists(fs::symlink_status(game() / "tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(game() / "data")));
  EXPECT_EQ(outside_tree(), before);
}

TEST_P(Beneath, PruningStopsAtTheFolderAndAtALink) {
  fs::create_directories(game() / "a" / "b" / "c");
  // Only folders named in the path are pruned, up to but not including the root; here c, b and a
  // are all empty and go.
  prune_empty_dirs_beneath(root.get(), "a/b/c/gone.txt");
  EXPECT_FALSE(fs::exists(game() / "a"));
  EXPECT_TRUE(fs::exists(game()));

  fs::create_directories(outside() / "empty");
  // data is a link, so pruning stops there and the empty folder reached through it stays.
  prune_empty_dirs_beneath(root.get(), "data/empty/gone.txt");
  EXPECT_TRUE(fs::exists(outside() / "empty"));
}

// The name generator gives each instance a readable suffix in place of its index.
INSTANTIATE_TEST_SUITE_P(BothResolvers, Beneath,
                         ::testing::Values(BeneathResolver::kKernel, BeneathResolver::kComponentWalk),
                         [](const auto& info) {
                           return info.param == BeneathResolver::kKernel ? std::string("Kernel")
                                                                         : std::string("ComponentWalk");
                         });

}  // namespace
}  // namespace pelmoran::core

/*
 * Exercises install_sdk_into_game and prepare_sdk_for_launch on real files. The fixture builds a
 * runtime version folder holding a native library and a runtime.jwt signed by a suite-wide test
 * key, plus a game's bin folder holding its own copy of the library. Each test then checks what a
 * placement leaves: the signed library at the library name, the game's first copy under the .game
 * backup name, and nothing written through links or outside the game. Harder cases kill placements
 * in a child process at random moments and swap the game folder for a link from another thread
 * during placement.
 */
#include "sdk_runtime/sdk_placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "sdk_runtime/sdk_runtime.h"
#include "sdk_runtime/tests/release_support.h"

namespace pelmoran::sdk_runtime {
namespace {

namespace fs = std::filesystem;
using namespace pelmoran::sdk_runtime::testing;

class SdkPlacementTest : public ::testing::Test {
 public:
  // One key pair for the whole suite: every token signed here and the key place() checks against
  // both come from it.
  static void SetUpTestSuite() { signer_ = new OpensslSigner(); }
  static void TearDownTestSuite() { delete signer_; }

  // Each test starts with the game's own library in bin and a runtime whose token vouches for
  // "signed library v1".
  SdkPlacementTest() {
    fs::create_directories(runtime_ / "native");
    fs::create_directories(game_);
    write_binary(game_ / "game.x86_64", "#!/bin/sh\n");
    write_binary(game_ / "libpelmoran_sdk.so", kOwn);
    set_runtime_library("signed library v1");
  }

  // The runtime's library and a token that vouches for `signed_bytes` (by default the library).
  void set_runtime_library(const std::string& bytes, std::optional<std::string> signed_bytes = std::nullopt) {
    write_binary(runtime_ / "native" / "libpelmoran_sdk.so", bytes);
    // The library's entry uses kNativeKey, the key sdk_platform_key() gives on this build; passing
    // signed_bytes lets a test sign one content and store another.
    sign_claims(runtime_claims({{"core.gd", "00"}, {kNativeKey, sha256_of(signed_bytes.value_or(bytes))}}));
  }
  void sign_claims(const nlohmann::json& claims) {
    write_binary(runtime_ / "runtime.jwt", signer_->token({{"alg", "EdDSA"}, {"kid", "platform-1"}}, claims));
  }

  // The game root is bin's parent, with the executable given relative to it; the clock is fixed at
  // kNow so the claims from runtime_claims are inside their validity.
  Result<bool> place() {
    return install_sdk_into_game(runtime_, game_.parent_path(), "bin/game.x86_64", signer_->public_key(),
                                 [] { return kNow; });
  }
  // Turns the result into text so case tables can list it: true means the library was written,
  // false that nothing needed doing.
  static std::string outcome(const Result<bool>& r) {
    if (!r.ok()) return "error: " + r.error().text();
    return *r ? "replaced" : "nothing to do";
  }

  static constexpr const char* kOwn = "the game's own library";
  static OpensslSigner* signer_;
  TempDir dir_;
  fs::path runtime_ = dir_.path() / "sdk-runtime" / "1.4.2";
  fs::path game_ = dir_.path() / "games" / "demo" / "bin";
};

OpensslSigner* SdkPlacementTest::signer_ = nullptr;

TEST_F(SdkPlacementTest, ReplacesOnceAndKeepsTheGamesCopyOnce) {
  EXPECT_EQ(outcome(place()), "replaced");
  EXPECT_EQ(snapshot(game_), (std::map<std::string, std::string>{
                                 {"game.x86_64", "#!/bin/sh\n"},
                                 {"libpelmoran_sdk.so", "signed library v1"},
                                 {"libpelmoran_sdk.so.game", kOwn},
                             }));

  // A second launch with the same library changes nothing, not even the file's identity.
  struct stat first {};
  ASSERT_EQ(::stat((game_ / "libpelmoran_sdk.so").c_str(), &first), 0);
  EXPECT_EQ(outcome(place()), "nothing to do");
  struct stat second {};
  ASSERT_EQ(::stat((game_ / "libpelmoran_sdk.so").c_str(), &second), 0);
  // The same inode and nanosecond mtime show that the second placement neither rewrote nor
  // replaced the file.
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);

  // A newer runtime, then the game's copy restored by a repair: the backup never changes.
  set_runtime_library("signed library v2");
  // A .game backup already exists, so the v1 library being replaced here is not backed up over it.
  EXPECT_EQ(outcome(place()), "replaced");
  // A repair puts the game's copy back at the name; placing again must not move it over the
  // existing backup.
  write_binary(game_ / "libpelmoran_sdk.so", kOwn);
  EXPECT_EQ(outcome(place()), "replaced");
  EXPECT_EQ(snapshot(game_), (std::map<std::string, std::string>{
                                 {"game.x86_64", "#!/bin/sh\n"},
                                 {"libpelmoran_sdk.so", "signed library v2"},
                                 {"libpelmoran_sdk.so.game", kOwn},
                             }));
}

// Only a regular file, or a link to one, is the game's backup: whatever else holds the name is
// cleared away, and the game's own library is kept there, not overwritten. A link is never
// written through.
TEST_F(SdkPlacementTest, WhatIsNotAFileAtTheBackupNameIsNoBackup) {
  const fs::path backup = game_ / "libpelmoran_sdk.so.game";
  const fs::path outside = dir_.path() / "outside";
  write_binary(outside, "not the game's");
  using Plant = std::function<void()>;
  const struct {
    const char* name;
    Plant plant;
    bool is_backup;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(backup.c_str(), 0600), 0); }, false},
      {"a folder",
       [&] {
         fs::create_directories(backup / "inner");
         write_binary(backup / "inner" / "f", "x");
       },
       false},
      {"a dangling link", [&] { fs::create_symlink(dir_.path() / "nowhere", backup); }, false},
      {"a link to a file", [&] { fs::create_symlink(outside, backup); }, true},
  };
  // Each case plants something at the backup name first. A link to a regular file counts as the
  // backup and stays; every other case ends up as a regular file holding the game's copy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_binary(game_ / "libpelmoran_sdk.so", kOwn);
    c.plant();
    EXPECT_EQ(outcome(place()), "replaced");
    if (c.is_backup) {
      EXPECT_EQ(fs::read_symlink(backup), outside);
    } else {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(backup)));
      EXPECT_EQ(read_binary(backup), kOwn);
    }
    EXPECT_EQ(read_binary(game_ / "libpelmoran_sdk.so"), "signed library v1");
    EXPECT_EQ(read_binary(outside), "not the game's") << "a link's target is never touched";
    fs::remove(backup);
  }
}

// Games ship the library as a link to a versioned file. The link counts as the library: it is
// kept, as the link, under the backup name, and the signed library is written at the name itself;
// neither what the link leads to nor anything outside the game changes.
TEST_F(SdkPlacementTest, LibraryShippedAsALinkIsReplacedAndTheLinkKept) {
  const fs::path library = game_ / "libpelmoran_sdk.so";
  const fs::path backup = game_ / "libpelmoran_sdk.so.game";
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  write_binary(outside / "libpelmoran_sdk.so.2", "the game's library, kept outside");
  const struct {
    const char* name;
    fs::path link_to;
    fs::path target;  // what the link leads to
  } cases[] = {
      {"a versioned file beside it", "libpelmoran_sdk.so.1.2", game_ / "libpelmoran_sdk.so.1.2"},
      {"a file outside the game", outside / "libpelmoran_sdk.so.2", outside / "libpelmoran_sdk.so.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_runtime_library("signed library v1");
    fs::remove(library);
    fs::remove(backup);
    // Only the in-game target is written here; the outside file was written once before the loop
    // and must keep its content.
    if (!c.target.string().starts_with(outside.string())) write_binary(c.target, kOwn);
    const std::string target_bytes = read_binary(c.target);
    // A relative link for the first case, resolved against bin, and an absolute one for the
    // second.
    fs::create_symlink(c.link_to, library);
    const auto outside_before = snapshot(outside);

    EXPECT_EQ(outcome(place()), "replaced");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(library)));
    EXPECT_EQ(read_binary(library), "signed library v1");
    // The backup is the link itself, with the same target text, not a copy of the bytes it leads
    // to.
    EXPECT_EQ(fs::read_symlink(backup), c.link_to);
    EXPECT_EQ(read_binary(c.target), target_bytes);

    // A newer runtime replaces the library again; the link stays the backup.
    set_runtime_library("signed library v2");
    EXPECT_EQ(outcome(place()), "replaced");
    EXPECT_EQ(read_binary(library), "signed library v2");
    EXPECT_EQ(fs::read_symlink(backup), c.link_to);
    EXPECT_EQ(read_binary(c.target), target_bytes);
    EXPECT_EQ(snapshot(outside), outside_before);
    // A successful placement leaves nothing under the temporary name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / ".libpelmoran_sdk.so.new")));
    fs::remove(c.target);
  }
}

// A placement killed at any point, then the next launch's placement: the game has the signed
// library, and its own copy is kept as the backup.
TEST_F(SdkPlacementTest, PlacementKilledAnywhereNeverLeavesTheGameWithoutItsLibrary) {
  // A fixed seed makes the library bytes and the kill times repeat from run to run.
  std::mt19937 random(64);
  // A 16 KiB and a 4 MiB library, so kills land both in a short write and inside a long one.
  for (const std::size_t size : {std::size_t{16} << 10, std::size_t{4} << 20}) {
    std::string signed_library(size, '\0');
    for (auto& byte : signed_library) byte = static_cast<char>(random());
    set_runtime_library(signed_library);
    const std::string own = "the game's own library, " + std::to_string(size);
    const auto reset = [&] {
      std::error_code ec;
      fs::remove(game_ / "libpelmoran_sdk.so.game", ec);
      fs::remove(game_ / ".libpelmoran_sdk.so.new", ec);
      write_binary(game_ / "libpelmoran_sdk.so", own);
    };
    // How long one placement takes here, so that the kills spread over the whole of it.
    reset();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(outcome(place()), "replaced");
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // The range is 1.5 times the measured span plus one microsecond; for example, a 2000 µs
    // placement gives kill delays of 0 to 3001 µs, so some kills arrive after the child has
    // finished.
    std::uniform_int_distribution<long> kill_at(0, span.count() * 3 / 2 + 1);

    int midway = 0, without_library = 0;
    for (int run = 0; run < 200; ++run) {
      SCOPED_TRACE("library of " + std::to_string(size) + " bytes, run " + std::to_string(run));
      reset();
      // The child says when its placement starts; the kill comes a random time after.
      int started[2];
      ASSERT_EQ(::pipe(started), 0);
      const pid_t child = ::fork();
      ASSERT_NE(child, -1);
      // The child writes to the pipe before calling place() and leaves through _exit, so none of
      // the parent's copied cleanup runs in it.
      if (child == 0) {
        (void)::write(started[1], "s", 1);
        (void)place();
        ::_exit(0);
      }
      ::close(started[1]);
      char byte = 0;
      // Blocking on this read means the kill cannot come before the child has reached its
      // placement.
      ASSERT_EQ(::read(started[0], &byte, 1), 1);
      ::close(started[0]);
      std::this_thread::sleep_for(std::chrono::microseconds(kill_at(random)));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // These counts are only printed: a killed write may leave the temporary file, and the
      // library name may be missing until the next placement.
      if (fs::exists(fs::symlink_status(game_ / ".libpelmoran_sdk.so.new"))) ++midway;
      if (!fs::exists(fs::symlink_status(game_ / "libpelmoran_sdk.so"))) ++without_library;

      // Whatever state the kill left, the next launch must end with the signed library at the name
      // and the game's own copy as the backup.
      const std::string next = outcome(place());
      EXPECT_TRUE(next == "replaced" || next == "nothing to do") << next;
      ASSERT_TRUE(fs::exists(game_ / "libpelmoran_sdk.so"));
      EXPECT_TRUE(read_binary(game_ / "libpelmoran_sdk.so") == signed_library) << "not the signed library";
      EXPECT_EQ(read_binary(game_ / "libpelmoran_sdk.so.game"), own);
    }
    std::cout << size << " bytes, of 200 kills: " << midway << " stopped a write, " << without_library
              << " left no library until the next launch\n";
  }
}

// The executable's folder exchanged for a link to a folder outside, over and over, while the
// library is placed, backed up and put back after a failed write: nothing outside the game folder
// changes, no link is left in it, and the game always keeps its library.
TEST_F(SdkPlacementTest, ExecutablesFolderSwappedForALinkLeadsNowhere) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  write_binary(outside / "game.x86_64", "outside's program");
  write_binary(outside / "libpelmoran_sdk.so", "outside's library");
  write_binary(outside / "libpelmoran_sdk.so.game", "outside's backup");
  const auto outside_before = snapshot(outside);
  const fs::path link = dir_.path() / "swap-link";  // beside the games, not in one
  fs::create_symlink(outside, link);
  // RENAME_EXCHANGE swaps the two names in one step, so neither bin nor swap-link is ever missing.
  const auto exchange = [&] {
    ASSERT_EQ(::renameat2(AT_FDCWD, game_.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0) << errno;
  };

  // While the lock is held `bin` is the link; between turns it is the game's own folder again.
  std::mutex linked;
  std::atomic<bool> stop{false};
  std::atomic<unsigned> turns{0};
  // Each turn holds the lock across both exchanges, so bin is the real folder whenever the main
  // thread holds it; place() runs without the lock and may see either folder.
  std::thread swapper([&] {
    while (!stop.load()) {
      {
        std::lock_guard hold(linked);
        exchange();
        for (int i = 0; i < 20; ++i) std::this_thread::yield();
        exchange();
      }
      turns.fetch_add(1);
      for (int i = 0; i < 20; ++i) std::this_thread::yield();
    }
  });

  unsigned rounds = 0;
  // At least 200 rounds, and continuing until the swapper has also done 200 turns, so that
  // placements overlap swaps.
  for (; rounds < 200 || turns.load() < 200; ++rounds) {
    {
      std::lock_guard hold(linked);
      std::error_code ec;
      fs::remove_all(game_ / ".libpelmoran_sdk.so.new", ec);
      fs::remove(game_ / "libpelmoran_sdk.so.game", ec);
      write_binary(game_ / "libpelmoran_sdk.so", kOwn);
      // Every third round the write fails after the backup was made, which is then put back.
      if (rounds % 3 == 2) fs::create_directories(game_ / ".libpelmoran_sdk.so.new" / "inside");
    }
    (void)place();
    std::lock_guard hold(linked);
    // Checked under the lock, when bin is the game's folder: either placement gave up and the
    // game's library stands with no backup, or it completed.
    const auto game = snapshot(game_);
    const std::string library = game.contains("libpelmoran_sdk.so") ? game.at("libpelmoran_sdk.so") : "none";
    const std::string backup = game.contains("libpelmoran_sdk.so.game") ? game.at("libpelmoran_sdk.so.game") : "none";
    const bool own_kept = library == kOwn && backup == "none";
    const bool placed = library == "signed library v1" && backup == kOwn;
    if (!own_kept && !placed) {
      ADD_FAILURE() << "round " << rounds << ": library " << library << ", backup " << backup;
      break;
    }
  }
  stop = true;
  swapper.join();
  fs::remove(link);

  // Across all rounds, nothing outside may change, and no "@" entry (a link) may remain anywhere
  // under games.
  EXPECT_EQ(snapshot(outside), outside_before);
  for (const auto& [path, content] : snapshot(dir_.path() / "games")) {
    EXPECT_FALSE(path.ends_with("@")) << path << " is a link to " << content;
  }
}

// The game already ships the runtime's exact bytes, so there is neither a replacement nor a
// backup.
TEST_F(SdkPlacementTest, GameAlreadyHasTheSignedLibrary) {
  write_binary(game_ / "libpelmoran_sdk.so", "signed library v1");
  EXPECT_EQ(outcome(place()), "nothing to do");
  EXPECT_FALSE(fs::exists(game_ / "libpelmoran_sdk.so.game"));
}

TEST_F(SdkPlacementTest, RefusalsLeaveTheGameFolderUntouched) {
  using Setup = std::function<void(SdkPlacementTest&)>;
  const struct {
    const char* name;
    Setup setup;
    std::string expected;
  } cases[] = {
      {"library altered after download",
       [](SdkPlacementTest& t) { t.set_runtime_library("tampered", "signed library v1"); },
       "error: SDK library does not match its signature"},
      {"token expired beyond the leeway",
       [](SdkPlacementTest& t) {
         auto c = runtime_claims({{kNativeKey, sha256_of("signed library v1")}});
         // Expired 31 seconds before the fixed clock, which is past the leeway the verifier
         // allows.
         c["exp"] = kNow - 31;
         t.sign_claims(c);
       },
       "error: SDK runtime signature: ticket expired"},
      {"token for another type",
       [](SdkPlacementTest& t) {
         auto c = runtime_claims({{kNativeKey, sha256_of("signed library v1")}});
         c["typ"] = "game";
         t.sign_claims(c);
       },
       "error: SDK runtime signature: wrong ticket type: expected sdk_runtime, got game"},
      {"token signed by someone else",
       [](SdkPlacementTest& t) {
         OpensslSigner other;
         write_binary(t.runtime_ / "runtime.jwt",
                      other.token({{"alg", "EdDSA"}}, runtime_claims({{kNativeKey, sha256_of("signed library v1")}})));
       },
       "error: SDK runtime signature: invalid signature"},
      {"claims without files",
       [](SdkPlacementTest& t) {
         auto c = runtime_claims({});
         c.erase("files");
         t.sign_claims(c);
       },
       "error: library is not signed"},
      {"library digest a number",
       [](SdkPlacementTest& t) {
         // A digest that is not a string is refused the same way as a missing files claim.
         t.sign_claims(runtime_claims({{kNativeKey, 5}}));
       },
       "error: library is not signed"},
      {"no token", [](SdkPlacementTest& t) { fs::remove(t.runtime_ / "runtime.jwt"); },
       "error: No such file or directory (os error 2)"},
      {"token not UTF-8", [](SdkPlacementTest& t) { write_binary(t.runtime_ / "runtime.jwt", "\xff"); },
       "error: stream did not contain valid UTF-8"},
      {"token with a line end",
       [](SdkPlacementTest& t) {
         // A trailing CR LF is added; the empty expected text marks this as the one case that must
         // still succeed.
         write_binary(t.runtime_ / "runtime.jwt", read_binary(t.runtime_ / "runtime.jwt") + "\r\n");
       },
       ""},
      {"game ships no library", [](SdkPlacementTest& t) { fs::remove(t.game_ / "libpelmoran_sdk.so"); },
       "nothing to do"},
      {"game's library is a folder",
       [](SdkPlacementTest& t) {
         fs::remove(t.game_ / "libpelmoran_sdk.so");
         fs::create_directory(t.game_ / "libpelmoran_sdk.so");
       },
       "nothing to do"},
      {"runtime without the library", [](SdkPlacementTest& t) { fs::remove_all(t.runtime_ / "native"); },
       "nothing to do"},
      {"game's library is a dangling link",
       [](SdkPlacementTest& t) {
         fs::remove(t.game_ / "libpelmoran_sdk.so");
         fs::create_symlink(t.dir_.path() / "nowhere.so", t.game_ / "libpelmoran_sdk.so");
       },
       "nothing to do"},
  };
  // Each case first restores the fixture state, since the previous case may have removed the token
  // or the native folder, or left a folder or link at the library name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SdkPlacementTest& t = *this;
    set_runtime_library("signed library v1");
    fs::remove(game_ / "libpelmoran_sdk.so.game");
    std::error_code ec;
    // remove_all, because a previous case may have left a folder at the library name.
    fs::remove_all(game_ / "libpelmoran_sdk.so", ec);
    write_binary(game_ / "libpelmoran_sdk.so", kOwn);
    c.setup(t);
    // The snapshot is taken after setup, so a refusal must leave the game exactly as the case set
    // it up.
    const auto before = snapshot(game_);
    const std::string result = outcome(place());
    if (c.expected.empty()) {
      EXPECT_EQ(result, "replaced");  // the line end is no part of the token
      continue;
    }
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(snapshot(game_), before);
  }
}

// A link planted at the temporary name must be replaced, not written through to its target.
TEST_F(SdkPlacementTest, PlantedTemporaryFileIsNotFollowed) {
  write_binary(dir_.path() / "victim", "do not touch");
  fs::create_symlink(dir_.path() / "victim", game_ / ".libpelmoran_sdk.so.new");

  EXPECT_EQ(outcome(place()), "replaced");
  EXPECT_EQ(read_binary(dir_.path() / "victim"), "do not touch");
  EXPECT_EQ(read_binary(game_ / "libpelmoran_sdk.so"), "signed library v1");
  EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / ".libpelmoran_sdk.so.new")));
}

TEST_F(SdkPlacementTest, FailedReplacementPutsTheGamesCopyBack) {
  // Something that cannot be removed or written sits under the temporary name.
  fs::create_directories(game_ / ".libpelmoran_sdk.so.new" / "inside");

  // A non-empty folder at the temporary name makes the write fail after the backup was made; the
  // error comes back and the game's copy is moved back to its name.
  EXPECT_EQ(outcome(place()), "error: Is a directory (os error 21)");
  EXPECT_EQ(read_binary(game_ / "libpelmoran_sdk.so"), kOwn);
  EXPECT_FALSE(fs::exists(game_ / "libpelmoran_sdk.so.game"));
}

TEST_F(SdkPlacementTest, LaunchGetsTheRuntimeFolderEvenWhenPlacingFails) {
  const fs::path root = runtime_.parent_path();
  auto prepare = [&] {
    return prepare_sdk_for_launch(root, game_.parent_path(), "bin/game.x86_64", signer_->public_key(),
                                  [] { return kNow; });
  };

  // With no current file there is no runtime at all: no folder, no warning, and the game stays
  // untouched.
  LaunchSdk none = prepare();  // no `current` yet
  EXPECT_EQ(none.runtime_dir, std::nullopt);
  EXPECT_EQ(none.warning, std::nullopt);
  EXPECT_EQ(read_binary(game_ / "libpelmoran_sdk.so"), kOwn);

  write_binary(root / "current", "1.4.2");
  set_runtime_library("tampered", "signed library v1");
  // A refused library becomes a warning, not a failure: the launch still gets the runtime folder,
  // and the game keeps its own copy.
  LaunchSdk refused = prepare();
  EXPECT_EQ(refused.runtime_dir, runtime_);
  EXPECT_EQ(refused.warning, "native SDK library not updated: SDK library does not match its signature");
  EXPECT_EQ(read_binary(game_ / "libpelmoran_sdk.so"), kOwn);

  set_runtime_library("signed library v1");
  LaunchSdk placed = prepare();
  EXPECT_EQ(placed.runtime_dir, runtime_);
  EXPECT_EQ(placed.warning, std::nullopt);
  EXPECT_EQ(read_binary(game_ / "libpelmoran_sdk.so"), "signed library v1");
}

}  // namespace
}  // namespace pelmoran::sdk_runtime

#include "core/install_pipeline.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "core/http_client.h"
#include "core/install_state.h"
#include "core/place_file.h"
#include "core/signature.h"
#include "core/beneath.h"
#include "core/changed_files.h"
#include "core/uninstall.h"
#include "core/tests/cdn_server_support.h"
#include "core/tests/fixture_support.h"

namespace pelmoran::core {
namespace {

using namespace std::chrono_literals;
using testing::CdnServer;
using testing::ManualClock;

using Files = std::vector<std::pair<std::string, std::string>>;  // path, content

class Pipeline : public ::testing::Test {
 protected:
  testing::TempDir dir;
  CdnServer server;
  std::shared_ptr<HttpClient> client =
      HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0", .read_timeout = 2s}).value();
  ManualClock clock{50ms};  // every reading moves time on, so throttled events pass now and then
  testing::SeedSigner signer{7};
  std::atomic<bool> cancel{false};
  std::optional<std::uint64_t> free_bytes = std::uint64_t{1} << 50;
  std::mutex events_lock;
  std::vector<InstallProgress> events;
  std::function<void(const InstallProgress&)> also;  // extra work in the progress callback

  std::filesystem::path game_folder = dir.path() / "game";
  std::filesystem::path game() const { return game_folder; }

  Manifest build(const Files& files, const std::string& build_id = "b1", std::string executable = "bin/game") {
    Manifest m;
    m.game = "demo";
    m.branch = "main";
    m.build_id = build_id;
    m.version = "1.0." + build_id;
    m.executable = std::move(executable);
    m.args = {"--windowed"};
    for (const auto& [path, content] : files) {
      m.files.push_back(FileEntry{path, content.size(), server.put(content)});
      m.total_size += content.size();
    }
    m.cdn = Cdn{server.base(), "sig=secret", 0};
    signer.sign(m);
    return m;
  }

  InstallOptions options(bool verify = false) {
    InstallOptions o;
    o.public_key = parse_public_key(signer.public_key_b64url()).value();
    o.concurrency = 4;
    o.max_retries = 5;
    o.verify = verify;
    return o;
  }

  Result<InstallReport, InstallError> install(const Manifest& m, const InstallOptions& o) {
    events.clear();
    InstallEnvironment env;
    env.clock = &clock;
    env.free_space = [this](const std::filesystem::path&) { return free_bytes; };
    return run_install(
        game(), m,
        [this](const InstallProgress& p) {
          {
            std::lock_guard lock(events_lock);
            events.push_back(p);
          }
          if (also) also(p);
        },
        *client, o, cancel, env);
  }
  Result<InstallReport, InstallError> install(const Manifest& m) { return install(m, options()); }

  std::vector<InstallPhase> phases() {
    std::vector<InstallPhase> out;
    for (const auto& e : events) {
      if (out.empty() || out.back() != e.phase) out.push_back(e.phase);
    }
    return out;
  }
};

const Files kV1 = {{"bin/game", testing::pattern_bytes(300'000, 1)},
                   {"data/a.pak", testing::pattern_bytes(500'000, 2)},
                   {"data/old/only-v1.txt", "leaves in v2"},
                   {"data/copy.pak", testing::pattern_bytes(500'000, 2)}};

TEST_F(Pipeline, FirstInstallThenNothingToDo) {
  const Manifest m = build(kV1);
  auto first = install(m);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first.value().downloaded_files, 4u);  // the shared content counts at both paths
  EXPECT_EQ(first.value().downloaded_bytes, 300'000u + 500'000u + 12u);
  EXPECT_EQ(first.value().removed_files, 0u);
  EXPECT_TRUE(first.value().repaired.empty());
  EXPECT_EQ(server.request_count(), 3u);  // one per content
  for (const auto& [path, content] : kV1) EXPECT_EQ(testing::read_file(game() / path), content);
  EXPECT_FALSE(std::filesystem::exists(game() / ".pelmoran" / "tmp"));
  EXPECT_EQ(phases(), (std::vector{InstallPhase::Checking, InstallPhase::Downloading, InstallPhase::Finalizing,
                                   InstallPhase::Done}));
  EXPECT_EQ(events.front(), (InstallProgress{InstallPhase::Checking, 0, 4, 0, 0, 0}));
  EXPECT_EQ(events.back().download_total_bytes, 800'012u);
  EXPECT_EQ(events.back().downloaded_bytes, 800'012u);

  auto state = load_state(game());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->complete);
  EXPECT_EQ(state->files.size(), 4u);
  EXPECT_EQ(state->build_id, "b1");
  EXPECT_EQ(state->args, std::vector<std::string>{"--windowed"});

  // A second run trusts the record: no request, no downloading phase.
  auto second = install(m);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value(), InstallReport{});
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(phases(), (std::vector{InstallPhase::Checking, InstallPhase::Finalizing, InstallPhase::Done}));
}

TEST_F(Pipeline, VerifyHashesEveryFileAndRepairsWhatChanged) {
  const Manifest m = build(kV1);
  ASSERT_TRUE(install(m));
  const auto requests = server.request_count();

  // Intact install: verify fetches nothing.
  auto intact = install(m, options(true));
  ASSERT_TRUE(intact);
  EXPECT_EQ(intact.value(), InstallReport{});
  EXPECT_EQ(server.request_count(), requests);

  // Same length and last-write time, other bytes: only a hashing run notices.
  const auto target = game() / "data/a.pak";
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  std::string altered = kV1[1].second;
  altered[10] ^= 1;
  testing::write_file(target, altered);
  testing::set_mtime(target, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);

  auto quick = install(m);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick.value().downloaded_files, 0u);

  auto verified = install(m, options(true));
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified.value().repaired, std::vector<std::string>{"data/a.pak"});
  EXPECT_EQ(verified.value().downloaded_files, 1u);
  EXPECT_EQ(testing::read_file(target), kV1[1].second);
}

TEST_F(Pipeline, TruncatedFileIsFetchedAgainAndListedAsRepaired) {
  const Manifest m = build(kV1);
  ASSERT_TRUE(install(m));
  std::filesystem::resize_file(game() / "bin/game", 1000);
  auto again = install(m);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value().repaired, std::vector<std::string>{"bin/game"});
  EXPECT_EQ(again.value().downloaded_files, 1u);
  EXPECT_EQ(again.value().downloaded_bytes, 300'000u);
  EXPECT_EQ(testing::read_file(game() / "bin/game"), kV1[0].second);
}

TEST_F(Pipeline, UpdateRemovesFilesThatLeftTheBuildAndPrunesFolders) {
  ASSERT_TRUE(install(build(kV1)));
  testing::write_file(game() / "saves/slot1", "player data");  // never recorded, never touched

  Files v2 = kV1;
  v2.erase(v2.begin() + 2);                           // data/old/only-v1.txt leaves
  v2[0].second = testing::pattern_bytes(300'001, 3);  // bin/game changes: an update, not a repair
  v2.push_back({"data/new.pak", testing::pattern_bytes(1000, 4)});
  auto update = install(build(v2, "b2"));
  ASSERT_TRUE(update) << update.error().display();
  EXPECT_EQ(update.value().removed_files, 1u);
  EXPECT_TRUE(update.value().repaired.empty());
  EXPECT_EQ(update.value().downloaded_files, 2u);
  EXPECT_FALSE(std::filesystem::exists(game() / "data/old"));
  EXPECT_TRUE(std::filesystem::exists(game() / "data"));
  EXPECT_EQ(testing::read_file(game() / "saves/slot1"), "player data");
  EXPECT_EQ(testing::read_file(game() / "bin/game"), v2[0].second);
  auto state = load_state(game());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->build_id, "b2");
  EXPECT_FALSE(state->files.contains("data/old/only-v1.txt"));
}

TEST_F(Pipeline, CancelThenResumeWithRange) {
  const std::string big = testing::pattern_bytes(6 << 20, 9);
  const Manifest m = build({{"big.bin", big}});
  also = [this](const InstallProgress& p) {
    if (p.phase == InstallPhase::Downloading && p.downloaded_bytes > 0) cancel = true;
  };
  auto cancelled = install(m);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), InstallError::Kind::Cancelled);
  const auto part = game() / ".pelmoran" / "tmp" / (m.files[0].sha256 + ".part");
  ASSERT_TRUE(std::filesystem::exists(part));
  const auto kept = std::filesystem::file_size(part);
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, big.size());
  EXPECT_NE(phases().back(), InstallPhase::Done);

  also = nullptr;
  cancel = false;
  auto resumed = install(m);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(server.requests().back().range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(resumed.value().downloaded_bytes, big.size() - kept);
  EXPECT_EQ(testing::read_file(game() / "big.bin"), big);
}

TEST_F(Pipeline, FreeSpaceRule) {
  const Files files = {{"a", testing::pattern_bytes(1000, 5)}, {"b", testing::pattern_bytes(1000, 5)}};
  const Manifest m = build(files);
  free_bytes = 2000 + kFreeSpaceMargin - 1;  // shared content is fetched once and written twice
  auto refused = install(m);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InstallError::no_space(2000, 2000 + kFreeSpaceMargin - 1));
  EXPECT_EQ(server.request_count(), 0u);

  free_bytes = std::nullopt;  // cannot be told: the test is skipped
  EXPECT_TRUE(install(m));
  std::filesystem::remove_all(game());

  free_bytes = 2000 + kFreeSpaceMargin;
  EXPECT_TRUE(install(m));
  EXPECT_EQ(events.back().download_total_bytes, 1000u);  // the bar counts what is downloaded

  EXPECT_TRUE(volume_free_space(dir.path()).has_value());
  // A file system that reports no blocks at all (as /proc does, and some FUSE drivers) cannot
  // tell; its 0 available is no figure to refuse by.
  if (struct statvfs st; ::statvfs("/proc", &st) == 0 && st.f_blocks == 0) {
    EXPECT_EQ(volume_free_space("/proc"), std::nullopt);
  }
}

// The space test asks for what this run still has to write: the rest of a partial download it
// resumes, and a copy at every further path of shared content not yet in place. Asked again with
// nothing changed on disk, it asks for the same.
TEST_F(Pipeline, SpaceNeededIsWhatThisRunStillWrites) {
  constexpr std::uint64_t kSize = 1'000'000;
  const std::string shared = testing::pattern_bytes(kSize, 41);
  const std::string single = testing::pattern_bytes(kSize, 42);
  const auto part_of = [this](const std::string& content) {
    return game() / ".pelmoran" / "tmp" / (testing::sha256_hex(content) + ".part");
  };
  const Files five_paths = {{"a", shared}, {"b", shared}, {"c", shared}, {"d", shared}, {"e", shared}};
  struct Case {
    const char* name;
    Files files;
    std::function<void()> leftovers;  // what an earlier run left behind
    std::uint64_t need;
  };
  const Case cases[] = {
      {"nothing on disk: the download, and a copy at each further path", five_paths, [] {}, 5 * kSize},
      {"a resumed partial download: only its rest",
       {{"big", single}},
       [&] { testing::write_file(part_of(single), single.substr(0, 700'000)); },
       300'000},
      {"a run stopped after the download and two copies", five_paths,
       [&] {
         testing::write_file(part_of(shared), shared);
         testing::write_file(game() / "b", shared);
         testing::write_file(game() / "c", shared);
       },
       2 * kSize},
      {"a partial longer than the content starts again",
       {{"big", single}},
       [&] { testing::write_file(part_of(single), single + "more"); },
       kSize},
      {"a partial that is a link is no partial",
       {{"big", single}},
       [&] {
         testing::write_file(dir.path() / "elsewhere", single.substr(0, 700'000));
         std::filesystem::create_directories(part_of(single).parent_path());
         std::filesystem::create_symlink(dir.path() / "elsewhere", part_of(single));
       },
       kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game());
    c.leftovers();
    const Manifest m = build(c.files);
    const auto requests = server.request_count();
    for (int run = 0; run < 2; ++run) {
      free_bytes = c.need + kFreeSpaceMargin - 1;
      auto refused = install(m);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), InstallError::no_space(c.need, c.need + kFreeSpaceMargin - 1))
          << refused.error().display();
    }
    EXPECT_EQ(server.request_count(), requests);
    free_bytes = c.need + kFreeSpaceMargin;
    auto done = install(m);
    ASSERT_TRUE(done) << done.error().display();
    for (const auto& [path, content] : c.files) EXPECT_EQ(testing::read_file(game() / path), content);
  }
  free_bytes = std::uint64_t{1} << 50;
}

TEST_F(Pipeline, NeededBytesSaturateInsteadOfWrapping) {
  Manifest m = build({});
  const std::uint64_t huge = UINT64_MAX - 10;
  m.files = {FileEntry{"a", huge, std::string(64, 'a')}, FileEntry{"b", huge, std::string(64, 'b')}};
  signer.sign(m);
  free_bytes = UINT64_MAX - 1;
  auto refused = install(m);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InstallError::no_space(UINT64_MAX, UINT64_MAX - 1));
}

TEST_F(Pipeline, RefusalsBeforeAnythingIsTouched) {
  Manifest unsigned_m = build({{"a", "x"}});
  unsigned_m.signature.reset();
  Manifest other_key = build({{"a", "x"}});
  testing::SeedSigner(8).sign(other_key);
  Manifest bad_path = build({{"a", "x"}});
  bad_path.files[0].path = "../x";
  signer.sign(bad_path);

  const std::pair<const Manifest*, InstallError> cases[] = {
      {&unsigned_m, InstallError::signature(SignatureError::NotSigned)},
      {&other_key, InstallError::signature(SignatureError::Mismatch)},
      {&bad_path, InstallError::bad_path("../x")},
  };
  for (const auto& [manifest, expected] : cases) {
    auto result = install(*manifest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expected);
  }
  InstallOptions no_key = options();
  no_key.public_key.reset();
  auto result = install(unsigned_m, no_key);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), InstallError::no_platform_key());
  EXPECT_FALSE(std::filesystem::exists(game()));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Pipeline, FailedDownloadLeavesThePreviousRecordMarkedIncomplete) {
  ASSERT_TRUE(install(build(kV1)));
  Files v2 = kV1;
  v2.push_back({"data/expired.pak", testing::pattern_bytes(100, 6)});
  const Manifest m2 = build(v2, "b2");
  server.always(m2.files.back().sha256, 403);
  auto result = install(m2);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), InstallError::Kind::LinkExpired);
  auto state = load_state(game());
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->complete);
  EXPECT_EQ(state->build_id, "b1");
  for (const auto& r : server.requests()) EXPECT_EQ(r.query, "sig=secret");
}

TEST_F(Pipeline, BadExecutableFailsAfterTheFilesAreInPlace) {
  const Manifest m = build({{"a", "content"}}, "b1", "../outside");
  auto result = install(m);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), InstallError::bad_path("../outside"));
  EXPECT_EQ(testing::read_file(game() / "a"), "content");
  EXPECT_FALSE(load_state(game()));
}

// An update that turns a file into a folder, or a folder into a file: the old entry that stands
// in the way is cleared before the new build is placed.
TEST_F(Pipeline, FileAndFolderTradePlaces) {
  const std::string game_bin = testing::pattern_bytes(1000, 11);
  const struct {
    const char* name;
    Files v1, v2;
    std::uint64_t removed;
    std::vector<std::string> tree;
  } cases[] = {
      {"file becomes a folder",
       {{"bin/game", game_bin}, {"data", "a file in v1"}},
       {{"bin/game", game_bin}, {"data/pack.bin", testing::pattern_bytes(2000, 12)}},
       1,
       {".pelmoran/", ".pelmoran/state.json", "bin/", "bin/game", "data/", "data/pack.bin"}},
      {"folder becomes a file",
       {{"bin/game", game_bin}, {"data/pack.bin", testing::pattern_bytes(2000, 12)}, {"data/sub/x", "deeper"}},
       {{"bin/game", game_bin}, {"data", "a file in v2"}},
       2,
       {".pelmoran/", ".pelmoran/state.json", "bin/", "bin/game", "data"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game());
    ASSERT_TRUE(install(build(c.v1)));
    auto update = install(build(c.v2, "b2"));
    ASSERT_TRUE(update) << update.error().display();
    EXPECT_EQ(update.value().removed_files, c.removed);
    EXPECT_EQ(testing::tree(game()), c.tree);
    for (const auto& [path, content] : c.v2) EXPECT_TRUE(testing::read_file(game() / path) == content) << path;
    auto state = load_state(game());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->complete);
    EXPECT_EQ(state->build_id, "b2");
    EXPECT_EQ(state->files.size(), c.v2.size());
  }
}

// A process that dies while it copies shared content leaves nothing that a later run or an
// uninstall does not clear. The crash comes in an update whose new content goes to two paths;
// the copy is cut by a file-size limit: the kernel kills the child with SIGXFSZ while it writes.
TEST_F(Pipeline, CrashDuringACopyLeavesNoStrayFile) {
  const Manifest v1 = build({{"a/x", "x of v1"}, {"b/y", "y of v1"}});
  const std::string content = testing::pattern_bytes(4 << 20, 13);
  const Manifest v2 = build({{"a/x", content}, {"b/y", content}}, "b2");
  const auto crash_during_copy = [&] {
    ASSERT_TRUE(install(v1));
    const auto part = game() / ".pelmoran" / "tmp" / (v2.files[0].sha256 + ".part");
    testing::write_file(part, content);  // the download is complete; its placement is not
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit size_limit{1 << 20, 1 << 20};
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_FSIZE, &size_limit);
      ::setrlimit(RLIMIT_CORE, &no_core);
      (void)place_downloaded_file(game(), part, v2.files);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  };

  crash_during_copy();
  ASSERT_TRUE(uninstall(game()));
  EXPECT_FALSE(std::filesystem::exists(game()));

  crash_during_copy();
  auto next = install(v2);
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(testing::tree(game()),
            (std::vector<std::string>{".pelmoran/", ".pelmoran/state.json", "a/", "a/x", "b/", "b/y"}));
  EXPECT_TRUE(testing::read_file(game() / "b/y") == content);
}

// What is planted at the partial download's name is never written through: a link, a hard link
// whose other name lies outside the game folder, a file of another user. Each is removed itself
// and the download starts afresh; the file outside stays as it was.
TEST_F(Pipeline, PlantedPartialDownloadIsNeverWrittenThrough) {
  const std::string content = testing::pattern_bytes(300'000, 14);
  const Manifest m = build({{"a", content}});
  const auto part = game() / ".pelmoran" / "tmp" / (m.files[0].sha256 + ".part");
  const auto outside = dir.path() / "outside.bin";
  const std::string prefix = content.substr(0, 1000);  // a plausible start: worth resuming
  const struct {
    const char* name;
    bool outside_exists;
    std::function<void()> plant;
  } cases[] = {
      {"link to a file", true, [&] { std::filesystem::create_symlink(outside, part); }},
      {"link to nothing", false, [&] { std::filesystem::create_symlink(outside, part); }},
      {"hard link to a file outside", true, [&] { std::filesystem::create_hard_link(outside, part); }},
      {"a file of another user", false,
       [&] {
         testing::write_file(part, prefix);
         ASSERT_EQ(::chown(part.c_str(), 4242, 4242), 0) << "changing a file's owner needs root";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "a file of another user" && ::geteuid() != 0) continue;
    std::filesystem::remove_all(game());
    std::filesystem::remove(outside);
    if (c.outside_exists) testing::write_file(outside, prefix);
    std::filesystem::create_directories(part.parent_path());
    c.plant();

    auto result = install(m);
    ASSERT_TRUE(result) << result.error().display();
    if (c.outside_exists) {
      EXPECT_TRUE(testing::read_file(outside) == prefix);
      EXPECT_FALSE(std::filesystem::equivalent(outside, game() / "a"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(game() / "a"));
    EXPECT_TRUE(testing::read_file(game() / "a") == content);
    EXPECT_EQ(std::filesystem::hard_link_count(game() / "a"), 1u);
    EXPECT_EQ(server.requests().back().range, std::nullopt);  // nothing planted was resumed
  }
}

// The engine folder is the engine's own: a folder standing at the partial download, at the record
// or at the record's temporary file is cleared, and the run goes on at once and ends exact.
TEST_F(Pipeline, WhatSticksInTheEngineFolderIsCleared) {
  const Files files = {{"bin/game", testing::pattern_bytes(2000, 22)}, {"data/a.pak", "pak"}};
  const Manifest m = build(files);
  const auto engine = game() / ".pelmoran";
  const auto part = engine / "tmp" / (m.files[0].sha256 + ".part");
  const struct {
    const char* name;
    bool with_record;  // a previous record: the run saves it again, unfinished, first
    std::filesystem::path folder;
  } cases[] = {
      {"folder at the partial download", false, part},
      {"folder at the record", false, engine / "state.json"},
      {"folder at the record's temporary file", false, engine / "state.json.tmp"},
      {"folder at the temporary file of a previous record", true, engine / "state.json.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game());
    if (c.with_record) {
      ASSERT_TRUE(install(build({{"bin/game", "v0"}}, "b0")));
    }
    testing::write_file(c.folder / "inner" / "file", "in the way");
    clock.clear_sleeps();

    auto result = install(m);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(clock.sleeps().empty());  // no retry: the first attempt went through
    EXPECT_EQ(testing::tree(game()), (std::vector<std::string>{".pelmoran/", ".pelmoran/state.json", "bin/", "bin/game",
                                                               "data/", "data/a.pak"}));
    for (const auto& [path, bytes] : files) EXPECT_TRUE(testing::read_file(game() / path) == bytes) << path;
    auto state = load_state(game());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->complete);
    EXPECT_EQ(state->files.size(), files.size());
    auto again = install(m);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), InstallReport{});
  }
}

// A FIFO where a file of the build belongs would block any reader; it is a mismatch, found
// without opening it for a blocking read, and the run ends with a plain file in its place.
TEST_F(Pipeline, FifoAtAManifestPathEndsTheRunPromptly) {
  const Manifest m = build({{"bin/game", "x"}, {"pipe", ""}});
  std::filesystem::create_directories(game());
  ASSERT_EQ(::mkfifo((game() / "pipe").c_str(), 0644), 0);
  testing::run_with_deadline(20s, [&] {
    auto result = install(m);
    ASSERT_TRUE(result) << result.error().display();
  });
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(game() / "pipe")));
  auto state = load_state(game());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->complete);
}

// One path with two contents can never be installed; the manifest is refused before the folder
// changes. The same entry given twice is still one file.
TEST_F(Pipeline, PathListedTwiceWithOtherContentIsRefused) {
  ASSERT_TRUE(install(build(kV1)));
  const auto before = testing::tree(game());
  const std::string state_before = testing::read_file(game() / ".pelmoran" / "state.json");
  const auto requests = server.request_count();
  const std::string other = testing::pattern_bytes(500'000, 15);
  const Files other_content = {{"data/a.pak", kV1[1].second}, {"z", "z"}, {"data/a.pak", other}};
  Manifest other_size = build({{"data/a.pak", kV1[1].second}, {"z", "z"}});
  other_size.files.push_back(FileEntry{"data/a.pak", 7, other_size.files[0].sha256});
  signer.sign(other_size);
  for (const Manifest& m : {build(other_content, "b2"), other_size}) {
    auto result = install(m);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), InstallError::bad_path("data/a.pak"));
    EXPECT_EQ(testing::tree(game()), before);
    EXPECT_EQ(testing::read_file(game() / ".pelmoran" / "state.json"), state_before);
    EXPECT_EQ(server.request_count(), requests);
  }

  auto twice = install(build({{"data/a.pak", kV1[1].second}, {"data/a.pak", kV1[1].second}}, "b3"));
  ASSERT_TRUE(twice) << twice.error().display();
  EXPECT_EQ(load_state(game())->files.size(), 1u);
}

// The page hears "checking" before any file of the build is looked at: a file that appears
// while that first event is handled is found in place.
TEST_F(Pipeline, FirstEventComesBeforeAnyFileIsLookedAt) {
  const Manifest m = build({{"a", "content of a"}});
  std::filesystem::create_directories(game());
  also = [this](const InstallProgress& p) {
    if (p == InstallProgress{InstallPhase::Checking, 0, 1, 0, 0, 0}) testing::write_file(game() / "a", "content of a");
  };
  auto result = install(m);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value().downloaded_files, 0u);
  EXPECT_EQ(server.request_count(), 0u);
}

// Bytes already on disk when a download resumes count as done on the bar, once; the report
// counts only what came over the network.
TEST_F(Pipeline, ResumedDownloadsFillTheBar) {
  const std::string big = testing::pattern_bytes(3 << 20, 16);
  const Manifest m = build({{"big.bin", big}});
  const auto part = game() / ".pelmoran" / "tmp" / (m.files[0].sha256 + ".part");
  const struct {
    const char* name;
    std::string on_disk;
    std::uint64_t network_bytes;
  } cases[] = {
      {"a third already here", big.substr(0, 1 << 20), big.size() - (1 << 20)},
      {"all here, wrong bytes: fetched again", std::string(big.size(), 'x'), big.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game());
    testing::write_file(part, c.on_disk);
    auto result = install(m);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result.value().downloaded_bytes, c.network_bytes);
    std::uint64_t last = 0;
    for (const auto& e : events) {
      EXPECT_GE(e.downloaded_bytes, last);
      EXPECT_LE(e.downloaded_bytes, e.phase == InstallPhase::Checking ? 0 : big.size());
      last = e.downloaded_bytes;
    }
    EXPECT_EQ(events.back().phase, InstallPhase::Done);
    EXPECT_EQ(events.back().downloaded_bytes, big.size());
    EXPECT_EQ(events.back().download_total_bytes, big.size());
  }
}

// A folder of the game replaced by a link to a folder outside: no run and no uninstall reads,
// writes or removes anything there; the link is a mismatch, removed itself, and the real folder
// placed. With the kernel's resolver and with the component walk.
TEST_F(Pipeline, ALinkedFolderNeverLeadsOutside) {
  const std::filesystem::path outside = dir.path() / "outside";
  testing::write_file(outside / "a.pak", "someone else's a.pak");
  testing::write_file(outside / "old" / "only-v1.txt", "someone else's file");
  const auto outside_before = testing::tree(outside);
  const auto link_data = [&] {
    std::filesystem::remove_all(game() / "data");
    std::filesystem::create_directory_symlink(outside, game() / "data");
  };
  Files v2 = kV1;
  v2.erase(v2.begin() + 2);  // data/old/only-v1.txt leaves
  v2[1].second = testing::pattern_bytes(500'000, 21);
  for (const BeneathResolver resolver : {BeneathResolver::kKernel, BeneathResolver::kComponentWalk}) {
    SCOPED_TRACE(resolver == BeneathResolver::kKernel ? "kernel" : "walk");
    use_beneath_resolver(resolver);
    std::filesystem::remove_all(game());
    ASSERT_TRUE(install(build(kV1)));
    link_data();
    auto update = install(build(v2, "b2"));
    ASSERT_TRUE(update) << update.error().display();
    link_data();
    auto verify = install(build(v2, "b2"), options(true));
    ASSERT_TRUE(verify) << verify.error().display();
    EXPECT_FALSE(std::filesystem::is_symlink(game() / "data"));
    for (const auto& [path, content] : v2) EXPECT_EQ(testing::read_file(game() / path), content) << path;
    EXPECT_TRUE(changed_files(*load_state(game()), game()).empty());
    link_data();
    EXPECT_EQ(changed_files(*load_state(game()), game()).size(), 2u);  // both files behind the link
    ASSERT_TRUE(uninstall(game()));
    EXPECT_FALSE(std::filesystem::exists(game()));
    EXPECT_EQ(testing::tree(outside), outside_before);
    EXPECT_EQ(testing::read_file(outside / "a.pak"), "someone else's a.pak");
  }
  use_beneath_resolver(BeneathResolver::kKernel);
}

// What stands at the record can neither hang a run nor fill the memory: a FIFO, a link to
// /dev/zero and a 1 GiB sparse file each read as no record, at once, and the run goes on.
TEST_F(Pipeline, WhatStandsAtTheRecordIsNoRecordAndNeverWaits) {
  const Manifest m = build({{"a", "content of a"}});
  const std::filesystem::path record = game() / ".pelmoran" / "state.json";
  const std::pair<const char*, std::function<void()>> hazards[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0); }},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", record); }},
      {"1 GiB sparse file",
       [&] {
         std::ofstream(record).put('{');
         std::filesystem::resize_file(record, std::uintmax_t{1} << 30);
       }},
  };
  for (const auto& [name, plant] : hazards) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(game());
    std::filesystem::create_directories(record.parent_path());
    plant();
    testing::run_with_deadline(20s, [&] {
      EXPECT_FALSE(load_state(game()));
      EXPECT_FALSE(uninstall(game()).value() > 1u);
    });
    std::filesystem::create_directories(record.parent_path());
    plant();
    testing::run_with_deadline(20s, [&] {
      auto result = install(m);
      ASSERT_TRUE(result) << result.error().display();
    });
    ASSERT_TRUE(load_state(game()));
    EXPECT_TRUE(load_state(game())->complete);
  }
}

// Manifests that could never install are refused before anything on disk changes.
TEST_F(Pipeline, ManifestsThatCouldNeverInstallAreRefusedUpFront) {
  ASSERT_TRUE(install(build(kV1)));
  const auto before = testing::tree(game());
  const std::string state_before = testing::read_file(game() / ".pelmoran" / "state.json");
  const auto requests = server.request_count();
  const std::string sha = testing::sha256_hex("x");
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::vector<FileEntry> files;
    InstallError expected;
    std::string executable = "bin/game";
  };
  // A long list is looked at in parallel; the refusal is still that of the first bad entry.
  std::vector<FileEntry> long_list;
  for (int i = 0; i < 20000; ++i)
    long_list.push_back({"d" + std::to_string(i % 50) + "/f" + std::to_string(i), 1, sha});
  long_list[12345].sha256 = upper;
  long_list[17000].path = "../outside";
  long_list[19999].path = ".pelmoran/x";
  const std::string long_name(256, 'n');
  std::string too_long_path = "p";
  while (too_long_path.size() < 4096) too_long_path += "/" + std::string(200, 'p');
  const Case cases[] = {
      {long_list, InstallError::bad_digest(long_list[12345].path)},
      {{{".pelmoran/tmp/x", 1, sha}}, InstallError::bad_path(".pelmoran/tmp/x")},
      {{{".pelmoran/state.json", 1, sha}}, InstallError::bad_path(".pelmoran/state.json")},
      {{{".pelmoran", 1, sha}}, InstallError::bad_path(".pelmoran")},
      {{{"x", 1, sha}, {"x/y", 1, sha}}, InstallError::bad_path("x/y")},
      {{{"a/x/y", 1, sha}, {"a/x", 1, sha}}, InstallError::bad_path("a/x/y")},
      {{{"x", 1, sha}, {"y", 2, sha}}, InstallError::bad_digest("y")},
      {{{"x", 1, upper}}, InstallError::bad_digest("x")},
      {{{"x", 1, sha.substr(1)}}, InstallError::bad_digest("x")},
      // Longer than the file system names: a 256-byte name, a path the kernel takes in one piece.
      {{{"ok", 1, sha}, {"d/" + long_name, 1, sha}}, InstallError::bad_path("d/" + long_name)},
      {{{too_long_path, 1, sha}}, InstallError::bad_path(too_long_path)},
      // Where case is ignored (exFAT, casefolded ext4): the engine folder in any case, and two
      // paths that name one file, or a file and a folder.
      {{{".Pelmoran/x", 1, sha}}, InstallError::bad_path(".Pelmoran/x")},
      {{{"ok", 1, sha}, {".PELMORAN", 1, sha}}, InstallError::bad_path(".PELMORAN")},
      {{{"data/twin.bin", 1, sha}, {"data/Twin.bin", 1, sha}}, InstallError::bad_path("data/Twin.bin")},
      {{{"Data/a", 1, sha}, {"data/b", 1, sha}, {"DATA/B", 1, sha}}, InstallError::bad_path("DATA/B")},
      {{{"Ärger.txt", 1, sha}, {"ärger.txt", 1, sha}}, InstallError::bad_path("ärger.txt")},
      {{{"X/y", 1, sha}, {"x", 1, sha}}, InstallError::bad_path("X/y")},
      // Where a name loses its final dots and spaces (FAT, exFAT, Windows), or Unicode is
      // normalised (casefolded ext4): the engine folder, and two paths that name one file.
      {{{".pelmoran./state.json", 1, sha}}, InstallError::bad_path(".pelmoran./state.json")},
      {{{".pelmoran /state.json", 1, sha}}, InstallError::bad_path(".pelmoran /state.json")},
      {{{"data/x", 1, sha}, {"data/x.", 1, sha}}, InstallError::bad_path("data/x.")},
      {{{"data/x", 1, sha}, {"data/x ", 1, sha}}, InstallError::bad_path("data/x ")},
      {{{"data./x", 1, sha}, {"data/x", 1, sha}}, InstallError::bad_path("data/x")},
      {{{"data/x. ", 1, sha}, {"data/x", 1, sha}}, InstallError::bad_path("data/x")},
      {{{"x", 1, sha}, {"x. /y", 1, sha}}, InstallError::bad_path("x. /y")},
      {{{"caf\xC3\xA9", 1, sha}, {"cafe\xCC\x81", 1, sha}}, InstallError::bad_path("cafe\xCC\x81")},
      {{{"Caf\xC3\xA9/a", 1, sha}, {"CAFE\xCC\x81/A", 1, sha}}, InstallError::bad_path("CAFE\xCC\x81/A")},
      // An executable that could never be the build's own file.
      {{{"x", 1, sha}}, InstallError::bad_path(".Pelmoran/x"), ".Pelmoran/x"},
      {{{"x", 1, sha}}, InstallError::bad_path(".pelmoran/x"), ".pelmoran/x"},
      {{{"x", 1, sha}}, InstallError::bad_path(".pelmoran"), ".pelmoran"},
      {{{"x", 1, sha}}, InstallError::bad_path(".pelmoran./x"), ".pelmoran./x"},
      {{{"x", 1, sha}}, InstallError::bad_path(".PELMORAN /x"), ".PELMORAN /x"},
      {{{"x", 1, sha}}, InstallError::bad_path("bin/" + long_name), "bin/" + long_name},
  };
  for (const Case& c : cases) {
    Manifest m = build({}, "b9", c.executable);
    m.files = c.files;
    signer.sign(m);
    auto result = install(m);
    ASSERT_FALSE(result) << c.expected.display();
    EXPECT_EQ(result.error(), c.expected) << result.error().display();
    EXPECT_EQ(testing::tree(game()), before);
    EXPECT_EQ(testing::read_file(game() / ".pelmoran" / "state.json"), state_before);
    EXPECT_EQ(server.request_count(), requests);
  }
  EXPECT_EQ(InstallError::bad_digest("x").display(), "Некорректный хеш файла в манифесте: x");

  // The longest name the file system takes, in the longest path, installs.
  std::string longest = std::string(255, 'n');
  while (longest.size() + 256 <= 4095) longest = std::string(255, 'd') + "/" + longest;
  auto fits = install(build({{longest, "fits"}}, "b10", longest));
  ASSERT_TRUE(fits) << fits.error().display();
  const auto state = load_state(game());
  ASSERT_TRUE(state && state->complete);
  EXPECT_TRUE(state->files.contains(longest));
  EXPECT_TRUE(changed_files(*state, game()).empty());  // there, looked up below the folder
  ASSERT_TRUE(uninstall(game()));                      // deeper than a full path can name
  EXPECT_FALSE(std::filesystem::exists(game()));
}

// Without its record the engine still owns the folder: an update that needs a folder where a
// file stands, or a file where a folder stands, finishes exact.
TEST_F(Pipeline, LostRecordAndAChangedBuildFinishExact) {
  ASSERT_TRUE(install(build({{"x", "file x"}, {"dir/inner", "inner"}, {"bin/game", "g"}})));
  std::filesystem::remove(game() / ".pelmoran" / "state.json");
  const Files v2 = {{"x/y", "now in a folder"}, {"dir", "now a file"}, {"bin/game", "g"}};
  auto update = install(build(v2, "b2"));
  ASSERT_TRUE(update) << update.error().display();
  for (const auto& [path, content] : v2) EXPECT_EQ(testing::read_file(game() / path), content);
  EXPECT_EQ(testing::tree(game()),
            (std::vector<std::string>{".pelmoran/", ".pelmoran/state.json", "bin/", "bin/game", "dir", "x/", "x/y"}));
  auto again = install(build(v2, "b2"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), InstallReport{});
}

// A full disk is NoSpace wherever the run meets it, here in the local copies of shared content,
// on a small tmpfs of its own (mounted in a private mount namespace; skipped, saying why, where
// none can be had).
TEST_F(Pipeline, FullDiskIsNoSpace) {
  if (!testing::in_private_mounts()) {
    if (const std::string why = testing::private_mounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(testing::rerun_in_private_mounts("Pipeline.FullDiskIsNoSpace"), 0);
    return;
  }
  const auto small = dir.path() / "small";
  std::filesystem::create_directories(small);
  const testing::ScopedMount small_fs(small, {{"-t", "tmpfs", "-o", "size=4m", "tmpfs"}});
  ASSERT_TRUE(small_fs.ok());
  game_folder = small / "game";
  const std::string shared = testing::pattern_bytes(1 << 20, 31);
  Files files;
  for (int i = 0; i < 6; ++i) files.push_back({"copy" + std::to_string(i), shared});
  // A volume that cannot tell its free space: the run goes ahead and meets the full disk.
  free_bytes = std::nullopt;
  auto result = install(build(files));
  ASSERT_FALSE(result);
  // Still to write: every copy not made yet and the first path, which the download becomes.
  std::uint64_t copies_made = 0;
  for (int i = 1; i < 6; ++i) copies_made += std::filesystem::exists(game() / ("copy" + std::to_string(i)));
  ASSERT_LT(copies_made, 5u);
  EXPECT_EQ(result.error(), InstallError::no_space((5 - copies_made) << 20, 0)) << result.error().display();
  // The next run finds the download and the copies made, and asks for the same bytes up front.
  const std::uint64_t still_needed = result.error().need();
  free_bytes = still_needed + kFreeSpaceMargin - 1;
  auto again = install(build(files));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), InstallError::no_space(still_needed, *free_bytes)) << again.error().display();
  free_bytes = std::uint64_t{1} << 50;

  // A re-check of a whole build on a full volume: only the record has to be written, and when
  // it cannot be, that is all the run needs. The volume's own answer is 0 bytes free.
  std::filesystem::remove_all(game());
  const Files small_build = {{"bin/game", testing::pattern_bytes(100'000, 32)}, {"data/a.pak", shared}};
  const Manifest m = build(small_build, "b2");
  ASSERT_TRUE(install(m));
  testing::fill_volume(small / "filler");
  testing::set_mtime(game() / "bin/game", 1'700'000'000, 0);  // same bytes: the record changes
  free_bytes = std::nullopt;
  auto full = install(m);
  ASSERT_FALSE(full);
  ASSERT_EQ(full.error().kind(), InstallError::Kind::NoSpace) << full.error().display();
  EXPECT_EQ(full.error().free(), 0u);
  EXPECT_GT(full.error().need(), 0u);
  EXPECT_LT(full.error().need(), 4096u);
  std::filesystem::remove(small / "filler");
  ASSERT_TRUE(install(m));
  EXPECT_EQ(full.error().need(), std::filesystem::file_size(game() / ".pelmoran" / "state.json"));

  // A re-check that changes nothing writes nothing, full volume or not.
  testing::fill_volume(small / "filler");
  auto unchanged = install(m);
  ASSERT_TRUE(unchanged) << unchanged.error().display();
  EXPECT_EQ(unchanged.value(), InstallReport{});
  std::filesystem::remove(small / "filler");
}

// Builds that one game switches between: the update adds twenty files in folders of their own and
// drops a file from a folder that empties.
Files switched_build(const std::string& name) {
  Files files = {{"bin/game", "the program of " + name}, {"data/a.pak", testing::pattern_bytes(100'000, 50)}};
  if (name == "x2") files.push_back({"data/old/only-x2.txt", "only in x2"});
  if (name == "x3") {
    for (int i = 0; i < 20; ++i) {
      files.push_back({"x3/d" + std::to_string(i % 4) + "/new" + std::to_string(i) + ".bin",
                       testing::pattern_bytes(60'000, 60 + static_cast<unsigned>(i))});
    }
  }
  if (name == "x4") files.push_back({"x4/file.bin", "only in x4"});
  return files;
}

// Every folder and file a game folder holds with exactly `files` installed.
std::vector<std::string> tree_of(const Files& files) {
  std::set<std::string> out = {".pelmoran/", ".pelmoran/state.json"};
  for (const auto& [path, content] : files) {
    out.insert(path);
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      out.insert(path.substr(0, slash + 1));
    }
  }
  return {out.begin(), out.end()};
}

// The update that the next test kills, run as a program of its own (the game folder is named by
// the environment).
TEST_F(Pipeline, DISABLED_UpdateThatIsKilled) {
  const char* target = std::getenv("PELMORAN_KILLED_GAME");
  ASSERT_NE(target, nullptr);
  game_folder = target;
  (void)install(build(switched_build("x3"), "x3"));
}

// An update killed at any point, then another build installed (the one before it, as a branch
// switched back, or a third): nothing is left in the game folder that the installed build does
// not list.
TEST_F(Pipeline, KilledUpdateThenAnotherBuildLeavesNothingUnlisted) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const auto start_update = [&] {
    std::vector<std::string> argv = {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=Pipeline.DISABLED_UpdateThatIsKilled"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::setenv("PELMORAN_KILLED_GAME", game().c_str(), 1);
    // The killed child never removes its own fixture folder: it makes it inside ours.
    const std::string own_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &quiet, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    ::unsetenv("PELMORAN_KILLED_GAME");
    if (own_tmp.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", own_tmp.c_str(), 1);
    }
    return spawned == 0 ? pid : -1;
  };

  // How long a whole update takes here, so that the kills spread over all of it.
  ASSERT_TRUE(install(build(switched_build("x2"), "x2")));
  const auto start = std::chrono::steady_clock::now();
  const pid_t whole = start_update();
  ASSERT_GT(whole, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(whole, &status, 0), whole);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(load_state(game())->build_id, "x3");

  std::mt19937 random(64);
  std::uniform_int_distribution<long> kill_at(0, span.count());
  for (int run = 0; run < 20; ++run) {
    const std::string next = run % 2 == 0 ? "x2" : "x4";
    SCOPED_TRACE("run " + std::to_string(run) + ", then " + next);
    std::filesystem::remove_all(game());
    ASSERT_TRUE(install(build(switched_build("x2"), "x2")));
    const pid_t update = start_update();
    ASSERT_GT(update, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(kill_at(random)));
    ::kill(update, SIGKILL);
    ASSERT_EQ(::waitpid(update, &status, 0), update);

    const Files files = switched_build(next);
    auto installed = install(build(files, next));
    ASSERT_TRUE(installed) << installed.error().display();
    EXPECT_EQ(testing::tree(game()), tree_of(files));
  }

  // The uninstall removes what a stopped update placed, too.
  for (int run = 0; run < 20 && !std::filesystem::exists(game() / "x3"); ++run) {
    std::filesystem::remove_all(game());
    ASSERT_TRUE(install(build(switched_build("x2"), "x2")));
    const pid_t update = start_update();
    ASSERT_GT(update, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(kill_at(random)));
    ::kill(update, SIGKILL);
    ASSERT_EQ(::waitpid(update, &status, 0), update);
  }
  ASSERT_TRUE(uninstall(game()));
  EXPECT_FALSE(std::filesystem::exists(game()));
}

// A run killed between writing the copy of an engine file and renaming it leaves the copy; the
// next run removes it, whether it changes the game or finds it current.
TEST_F(Pipeline, CopiesLeftByAStoppedWriteAreRemoved) {
  for (const char* copy : {"placing.json.tmp", "state.json.tmp"}) {
    for (const char* next : {"x2", "x4"}) {
      SCOPED_TRACE(std::string(copy) + ", then " + next);
      std::filesystem::remove_all(game());
      ASSERT_TRUE(install(build(switched_build("x2"), "x2")));
      testing::write_file(game() / ".pelmoran" / copy, "{\"paths\":[\"bin/game\"]}");
      const Files files = switched_build(next);
      ASSERT_TRUE(install(build(files, next)));
      EXPECT_EQ(testing::tree(game()), tree_of(files));
    }
  }
}

// An exFAT disk through FUSE, which merges names that differ in case and gives each spelling its
// own file number: an update that only changes a path's case, with the same content or other
// content, leaves the new file in place, and the record says what is on the disk.
TEST_F(Pipeline, CaseOnlyRenameOnADiskThatMergesNames) {
  if (!testing::in_private_mounts()) {
    if (const std::string why = testing::private_mounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!std::filesystem::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: no FUSE file system can be mounted";
    if (testing::run_program({"sh", "-c", "command -v mount.exfat-fuse && command -v mkfs.exfat && losetup -f"}) != 0) {
      GTEST_SKIP() << "no exFAT through FUSE here (Debian: exfat-fuse, exfatprogs) or no free loop device";
    }
    EXPECT_EQ(testing::rerun_in_private_mounts("Pipeline.CaseOnlyRenameOnADiskThatMergesNames"), 0);
    return;
  }
  const auto image = dir.path() / "exfat.img";
  const auto disk = dir.path() / "exfat";
  std::filesystem::create_directories(disk);
  testing::write_file(image, "");
  std::filesystem::resize_file(image, 32 << 20);
  ASSERT_EQ(testing::run_program({"mkfs.exfat", image.string()}), 0);
  // The FUSE driver mounts a block device only: the image through a loop device.
  const auto device_name = dir.path() / "device";
  if (testing::run_program(
          {"sh", "-c", "losetup --find --show \"$0\" > \"$1\"", image.string(), device_name.string()}) != 0) {
    GTEST_SKIP() << "no free loop device";
  }
  std::string device = testing::read_file(device_name);
  while (!device.empty() && device.back() == '\n') device.pop_back();
  struct Detach {
    std::string device;
    std::filesystem::path mounted;
    ~Detach() {
      if (!mounted.empty()) testing::run_program({"umount", mounted.string()});
      testing::run_program({"losetup", "-d", device});
    }
  } detach{device, {}};
  ASSERT_EQ(testing::run_program({"mount.exfat-fuse", device, disk.string()}), 0);
  detach.mounted = disk;
  // The disk is what the test needs: one file under two spellings, each with its own number.
  testing::write_file(disk / "probe", "x");
  struct stat lower {
  }, upper{};
  ASSERT_EQ(::stat((disk / "probe").c_str(), &lower), 0);
  ASSERT_EQ(::stat((disk / "PROBE").c_str(), &upper), 0);
  ASSERT_NE(lower.st_ino, upper.st_ino);
  std::filesystem::remove(disk / "probe");

  const std::string old_content = testing::pattern_bytes(20'000, 40);
  const struct {
    const char* name;
    std::string new_content;
  } cases[] = {{"same content", old_content}, {"other content", testing::pattern_bytes(30'000, 41)}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game_folder = disk / ("game" + std::to_string(n++));
    ASSERT_TRUE(install(build({{"bin/game", "g"}, {"data/file.bin", old_content}}, "x2")));
    const Files x3 = {{"bin/game", "g"}, {"DATA/FILE.BIN", c.new_content}};
    auto update = install(build(x3, "x3"));
    ASSERT_TRUE(update) << update.error().display();
    EXPECT_EQ(update.value().removed_files, 1u);
    ASSERT_TRUE(std::filesystem::exists(game() / "DATA/FILE.BIN"));
    EXPECT_EQ(testing::read_file(game() / "DATA/FILE.BIN"), c.new_content);
    auto state = load_state(game());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->build_id, "x3");
    EXPECT_TRUE(state->files.contains("DATA/FILE.BIN"));
    EXPECT_FALSE(state->files.contains("data/file.bin"));
    // Every byte checked again: nothing is missing or wrong.
    auto verified = install(build(x3, "x3"), options(true));
    ASSERT_TRUE(verified) << verified.error().display();
    EXPECT_EQ(verified.value(), InstallReport{});
  }
}

// A run stopped by a full volume says what is short: on a full disk where not even the engine
// folder can be made (ext4 on a loop device), the bytes of the build; on a volume out of inodes
// with bytes to spare (tmpfs), the disk's own error, not a shortage of bytes.
TEST_F(Pipeline, FullVolumeSaysWhatIsShort) {
  if (!testing::in_private_mounts()) {
    if (const std::string why = testing::private_mounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (testing::run_program({"sh", "-c", "command -v mkfs.ext4 && losetup -f"}) != 0) {
      GTEST_SKIP() << "no mkfs.ext4 or no free loop device";
    }
    EXPECT_EQ(testing::rerun_in_private_mounts("Pipeline.FullVolumeSaysWhatIsShort"), 0);
    return;
  }
  const std::string content = testing::pattern_bytes(300'000, 70);
  const Files files = {{"bin/game", content}};
  const auto volume = dir.path() / "volume";
  std::filesystem::create_directories(volume);

  {
    SCOPED_TRACE("a full ext4 disk, the engine folder not made");
    const auto image = dir.path() / "ext4.img";
    testing::write_file(image, "");
    std::filesystem::resize_file(image, 8 << 20);
    ASSERT_EQ(testing::run_program({"mkfs.ext4", "-q", "-m", "0", image.string()}), 0);
    const testing::ScopedMount disk(volume, {{"-o", "loop", image.string()}});
    ASSERT_TRUE(disk.ok());
    game_folder = volume / "game";
    std::filesystem::create_directories(game());
    testing::fill_volume(volume / "filler");
    free_bytes = std::nullopt;  // as a disk that cannot tell: the run goes on until the disk refuses
    auto full = install(build(files));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), InstallError::no_space(content.size(), 0)) << full.error().display();
    std::filesystem::remove(volume / "filler");
    ASSERT_TRUE(install(build(files)));
  }
  {
    SCOPED_TRACE("a tmpfs out of inodes");
    const testing::ScopedMount small_fs(volume, {{"-t", "tmpfs", "-o", "size=256m,nr_inodes=32", "tmpfs"}});
    ASSERT_TRUE(small_fs.ok());
    game_folder = volume / "game";
    std::filesystem::create_directories(game());
    for (int i = 0;; ++i) {
      const int fd = ::open((volume / ("inode" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) break;
      ::close(fd);
    }
    free_bytes = volume_free_space(volume);
    ASSERT_GT(free_bytes.value_or(0), content.size() + kFreeSpaceMargin);
    auto full = install(build(files));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind(), InstallError::Kind::Disk) << full.error().display();
    EXPECT_NE(full.error().display().find("No space left on device (os error 28)"), std::string::npos)
        << full.error().display();
  }
}

// Every disk error names where it happened, relative to the game folder (the folder itself by its
// own path), on a game folder mounted read-only. A run that fails there changed nothing: the first
// save fails before any file is touched or fetched.
TEST_F(Pipeline, DiskErrorsNameTheirPath) {
  if (!testing::in_private_mounts()) {
    if (const std::string why = testing::private_mounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(testing::rerun_in_private_mounts("Pipeline.DiskErrorsNameTheirPath"), 0);
    return;
  }
  const std::string read_only = ": Read-only file system (os error 30)";
  const Manifest v1 = build(kV1);
  Files v2 = kV1;
  v2.erase(v2.begin() + 2);  // would be removed
  const Manifest m2 = build(v2, "b2");
  const Manifest one = build({kV1[0]});  // one download: its partial file fails first
  const std::string key = one.files[0].sha256;
  const struct {
    const char* name;
    std::function<void()> prepare;  // on the writable folder
    const Manifest& manifest;
    std::string where;
    std::string read_only_folder = "";  // below the game folder; the whole folder when empty
  } cases[] = {
      {"the previous record, saved again unfinished", [&] { ASSERT_TRUE(install(v1)); }, m2, ".pelmoran/state.json"},
      {"the new record",
       [&] {
         ASSERT_TRUE(install(v1));
         std::filesystem::remove(game() / ".pelmoran" / "state.json");
       },
       v1, ".pelmoran/state.json"},
      {"the staging folder",
       [&] {
         ASSERT_TRUE(install(v1));
         std::filesystem::remove(game() / ".pelmoran" / "state.json");
         std::filesystem::remove(game() / "bin/game");
       },
       v1, ".pelmoran/tmp"},
      {"the list of what is placed", [&] { std::filesystem::create_directories(game() / ".pelmoran" / "tmp"); }, one,
       ".pelmoran/placing.json"},
      {"the partial download", [&] { std::filesystem::create_directories(game() / ".pelmoran" / "tmp"); }, one,
       ".pelmoran/tmp/" + key + ".part", ".pelmoran/tmp"},
      {"the engine folder", [&] { std::filesystem::create_directories(game()); }, v1, ".pelmoran"},
  };
  const auto read_only_at = [](const std::filesystem::path& at) {
    return std::make_unique<testing::ScopedMount>(
        at, std::vector<std::vector<std::string>>{{"--bind", at.string()}, {"-o", "remount,bind,ro"}});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game());
    c.prepare();
    auto before = testing::tree(game());
    const auto requests = server.request_count();
    const auto mounted = read_only_at(game() / c.read_only_folder);
    ASSERT_TRUE(mounted->ok());
    auto result = install(c.manifest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Ошибка диска: " + c.where + read_only);
    // What is about to be placed is listed before anything is.
    if (!c.read_only_folder.empty()) {
      before.push_back(".pelmoran/placing.json");
      std::sort(before.begin(), before.end());
    }
    EXPECT_EQ(testing::tree(game()), before);
    if (std::string_view(c.name).starts_with("the previous record")) {
      EXPECT_EQ(server.request_count(), requests);
      EXPECT_TRUE(load_state(game())->complete);
    }
  }

  // The game folder itself cannot be made: named by its own path.
  const auto parent = dir.path() / "read-only-library";
  std::filesystem::create_directories(parent);
  const auto mounted = read_only_at(parent);
  ASSERT_TRUE(mounted->ok());
  game_folder = parent / "game";
  auto result = install(v1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Ошибка диска: " + game_folder.string() + read_only);
}

// Swaps an entry of the game folder with a link to somewhere else, over and over, while it lives:
// renameat2 with RENAME_EXCHANGE, as an attacker racing the engine would. Where one of the two
// is missing (the engine removed it), the link is made again.
class ExchangeLoop {
 public:
  ExchangeLoop(std::filesystem::path at, std::filesystem::path link, std::filesystem::path to)
      : at_(std::move(at)), link_(std::move(link)), to_(std::move(to)), thread_([this] { run(); }) {}
  ~ExchangeLoop() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t swaps() const { return swaps_; }

 private:
  void run() {
    while (!stop_) {
      if (::renameat2(AT_FDCWD, at_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps_;
      } else if (errno == ENOENT) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(link_, ec))) {
          std::filesystem::create_directory_symlink(to_, link_, ec);
        }
        std::this_thread::yield();
      }
    }
  }
  std::filesystem::path at_, link_, to_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> swaps_{0};
  std::thread thread_;
};

// What an outside folder holds, each file with its content.
std::vector<std::string> snapshot(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : testing::tree(folder)) {
    out.push_back(entry);
    if (!entry.ends_with("/") && std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / entry))) {
      out.push_back(testing::read_file(folder / entry));
    }
  }
  return out;
}

// The engine folder exchanged with a link to an outside folder, again and again, during runs that
// save the record, download and place: nothing is written there, and a run after the race
// installs the build exact.
TEST_F(Pipeline, EngineFolderSwappedForALinkInALoopLeadsNowhere) {
  const std::filesystem::path outside = dir.path() / "outside";
  testing::write_file(outside / "state.json", "someone else's state.json");
  testing::write_file(outside / "tmp" / "keep", "someone else's file");
  const auto outside_before = snapshot(outside);
  const Files v2 = {{"bin/game", testing::pattern_bytes(200'000, 41)},
                    {"data/a.pak", testing::pattern_bytes(300'000, 42)}};
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    std::filesystem::remove_all(game());
    ASSERT_TRUE(install(build(kV1)));
    {
      ExchangeLoop race(game() / ".pelmoran", game() / "evil", outside);
      for (int i = 0; i < 3; ++i) (void)install(build(i % 2 == 0 ? v2 : kV1, "b" + std::to_string(i)));
      race.stop();
      EXPECT_GT(race.swaps(), 0u);
    }
    EXPECT_EQ(snapshot(outside), outside_before);
    // The race over, what it left in the game folder is taken away as a player would.
    std::filesystem::remove_all(game() / "evil");
    if (std::filesystem::is_symlink(game() / ".pelmoran")) std::filesystem::remove(game() / ".pelmoran");
    auto after = install(build(v2, "b9"));
    ASSERT_TRUE(after) << after.error().display();
    for (const auto& [path, content] : v2) EXPECT_TRUE(testing::read_file(game() / path) == content) << path;
    EXPECT_TRUE(load_state(game())->complete);
    EXPECT_TRUE(changed_files(*load_state(game()), game()).empty());
  }
}

// The staging folder swapped once, mid-download, for a link to a folder holding a file under the
// partial download's name: that file is neither moved nor copied into the game; the download
// that was under way is what is placed.
TEST_F(Pipeline, StagingFolderSwappedMidDownloadPlacesTheRealDownload) {
  const std::string big = testing::pattern_bytes(6 << 20, 43);
  const Manifest m = build({{"data/big.bin", big}, {"data/copy.bin", big}});
  const std::filesystem::path outside = dir.path() / "outside";
  const std::string planted = std::string(big.size(), 'p');
  testing::write_file(outside / (m.files[0].sha256 + ".part"), planted);
  const auto outside_before = snapshot(outside);
  std::atomic<bool> swapped{false};
  also = [&](const InstallProgress& p) {
    if (p.phase != InstallPhase::Downloading || p.downloaded_bytes == 0 || swapped.exchange(true)) return;
    std::filesystem::rename(game() / ".pelmoran" / "tmp", game() / ".pelmoran" / "tmp-real");
    std::filesystem::create_directory_symlink(outside, game() / ".pelmoran" / "tmp");
  };
  auto result = install(m);
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(snapshot(outside), outside_before);
  for (const char* path : {"data/big.bin", "data/copy.bin"}) {
    EXPECT_FALSE(std::filesystem::is_symlink(game() / path)) << path;
    EXPECT_TRUE(testing::read_file(game() / path) == big) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(game() / ".pelmoran" / "tmp")));
  also = nullptr;
  auto again = install(m);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again.value(), InstallReport{});
}

// The partial download exchanged with a link to an outside file, again and again: no run ends
// with a link, or the outside file, in the game; the outside file is never written or linked;
// a run after the race installs the build exact.
TEST_F(Pipeline, PartialDownloadSwappedForALinkInALoopNeverLandsInTheGame) {
  const std::string big = testing::pattern_bytes(3 << 20, 44);
  const Manifest m = build({{"data/big.bin", big}, {"data/copy.bin", big}});
  const std::filesystem::path outside = dir.path() / "outside";
  const auto staging = game() / ".pelmoran" / "tmp";
  testing::write_file(outside / "file", "someone else's file");
  const auto outside_before = snapshot(outside);
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    std::filesystem::remove_all(game());
    std::filesystem::create_directories(staging);
    std::filesystem::create_symlink(outside / "file", staging / "evil");
    {
      // The loop's own re-made link leads to a folder; this one to a file: both are links.
      ExchangeLoop race(staging / (m.files[0].sha256 + ".part"), staging / "evil", outside);
      (void)install(m);
      race.stop();
    }
    EXPECT_EQ(snapshot(outside), outside_before);
    EXPECT_EQ(std::filesystem::hard_link_count(outside / "file"), 1u);
    for (const char* path : {"data/big.bin", "data/copy.bin"}) {
      const auto status = std::filesystem::symlink_status(game() / path);
      if (!std::filesystem::exists(status)) continue;
      EXPECT_TRUE(std::filesystem::is_regular_file(status)) << path;
      EXPECT_TRUE(testing::read_file(game() / path) == big) << path;
    }
    std::filesystem::remove_all(staging);
    auto after = install(m);
    ASSERT_TRUE(after) << after.error().display();
    for (const char* path : {"data/big.bin", "data/copy.bin"}) EXPECT_TRUE(testing::read_file(game() / path) == big);
    EXPECT_TRUE(changed_files(*load_state(game()), game()).empty());
  }
}

}  // namespace
}  // namespace pelmoran::core

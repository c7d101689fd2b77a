/*
 * Tests download_groups against a local CDN test server, through a fixture that builds a
 * DownloadContext over a temporary game folder, a staging folder beneath it, a shared HTTP client
 * and a manual clock. Each test stores content on the server under its digest key, may script
 * status codes or faults for that key, and may pre-write a .part file in staging. It then checks
 * the outcomes, the placed files, the server's request log, the recorded sleeps and the retry
 * callbacks. The clock and the retry list are fixture state, so a test body that runs several
 * downloads resets them between runs.
 */
#include "core/download_groups.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/beneath.h"
#include "core/http_client.h"
#include "core/tests/cdn_server_support.h"
#include "core/tests/fixture_support.h"

namespace pelmoran::core {
namespace {

using namespace std::chrono_literals;
using testing::CdnServer;
using testing::Fault;
using testing::ManualClock;

// Content size for most cases; large enough that the drop and stall offsets of 120000 and 50000
// bytes fall inside the body.
constexpr std::size_t kSize = 200'000;

class DownloadGroups : public ::testing::Test {
 protected:
  testing::TempDir dir;
  CdnServer server;
  // The short read timeout bounds the stalled-body case: that case can only end by a read timing
  // out, after which one resumed request is expected.
  std::shared_ptr<HttpClient> client =
      HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0", .read_timeout = 300ms}).value();
  // Sleeps are recorded on this clock instead of passing in real time; pauses() reads them back.
  ManualClock clock;
  InstallOptions options = [] {
    InstallOptions o;
    // With five retries, content that always fails is requested six times, the first try plus
    // five, as the 404 and always-corrupt cases expect.
    o.max_retries = 5;
    return o;
  }();
  std::atomic<bool> cancel{false};
  // Filled by on_retry with the retry number and the error that caused it.
  std::vector<std::pair<std::uint32_t, InstallError>> retries;
  Cdn cdn{server.base(), "sig=1", 0};

  std::filesystem::path game() const { return dir.path() / "game"; }
  std::filesystem::path staging() const { return game() / ".pelmoran" / "tmp"; }
  // A content's partial file is named after its key in staging, so a later run finds it by key
  // alone.
  std::filesystem::path part(const std::string& key) const { return staging() / (key + ".part"); }

  void SetUp() override { std::filesystem::create_directories(staging()); }

  // Builds one group whose entries all share the key and the size.
  static ContentGroup group(const std::string& key, std::vector<std::string> paths, std::uint64_t size) {
    ContentGroup g{key, {}};
    for (auto& p : paths) g.entries.push_back(FileEntry{p, size, key});
    return g;
  }

  std::vector<GroupOutcome> run(std::vector<ContentGroup> groups, ProgressReporter& reporter,
                                unsigned concurrency = 1) {
    // Both folder descriptors must outlive download_groups, which gets only their raw numbers
    // through the context; they close when run returns.
    const ports::UniqueFd staging_fd = open_folder(staging());
    const ports::UniqueFd root = open_folder(game());
    // The context refers to the fixture's members, so a test that changes options, cancel or cdn
    // before calling run changes that run.
    const DownloadContext ctx{
        .cdn = cdn,
        .staging = staging_fd.get(),
        .client = *client,
        .options = options,
        .reporter = reporter,
        .cancel = cancel,
        .root = root.get(),
        .concurrency = concurrency,
        .clock = clock,
        .on_retry = [this](std::string_view, std::uint32_t n, const InstallError& e) { retries.emplace_back(n, e); }};
    return download_groups(std::move(groups), ctx);
  }

  std::vector<GroupOutcome> run(std::vector<ContentGroup> groups, unsigned concurrency = 1) {
    // Tests that read progress totals build their own reporter and call the other overload.
    ProgressReporter reporter(options.rate_limit, {}, 0, clock);
    return run(std::move(groups), reporter, concurrency);
  }

  // Converts the clock's recorded sleeps to whole milliseconds so they compare with the expected
  // pause lists.
  std::vector<std::chrono::milliseconds> pauses() const {
    std::vector<std::chrono::milliseconds> out;
    for (auto d : clock.sleeps()) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    return out;
  }
};

TEST(DownloadRules, AddressPausesAndRateLimitWaits) {
  const std::string key = "ab" + std::string(62, '0');
  // The address joins the base, a slash, the key's first two characters as a folder, the key, and
  // the query after "?".
  EXPECT_EQ(content_address(Cdn{"https://cdn.example/b1", "sig=1", 0}, key),
            "https://cdn.example/b1/ab/" + key + "?sig=1");
  // A trailing slash on the base is kept, giving a double slash, and an empty query still leaves
  // the "?".
  EXPECT_EQ(content_address(Cdn{"https://cdn.example/b1/", "", 0}, key), "https://cdn.example/b1//ab/" + key + "?");

  // Pauses double from 1 s per retry number and stop growing at 16 s: retry 4 waits 8000 ms, and
  // retries 5, 6 and 40 all wait 16000 ms.
  const std::uint32_t retry[] = {1, 2, 3, 4, 5, 6, 40};
  const long long expected_ms[] = {1000, 2000, 4000, 8000, 16000, 16000, 16000};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(retry_pause(retry[i]).count(), expected_ms[i]);

  const std::uint64_t mib = 1 << 20;
  // These expectations fit the time the bytes need at the limit, less the third argument in
  // seconds, capped at 2 s: 3 MiB at 1 MiB/s needs 3 s, less 2 gives 1 s; 8 MiB needs 8 s, less 2
  // gives 6, capped to 2.
  EXPECT_EQ(rate_limit_wait(3 * mib, mib, 2.0), 1s);
  EXPECT_EQ(rate_limit_wait(8 * mib, mib, 2.0), 2s);  // capped
  EXPECT_EQ(rate_limit_wait(1 * mib, mib, 2.0), 0s);  // earlier slack is credit
  EXPECT_EQ(rate_limit_wait(1, 0, 100.0), 2s);        // a limit of 0: the full 2 s
}

// One scripted server behaviour and what a one-file download must end with under it.
struct ServerCase {
  const char* name;
  std::function<void(CdnServer&, const std::string& key)> setup;
  bool ok;
  InstallError::Kind kind;
  std::string text;  // Network text when it is fixed
  // Expected number of content requests for the key, the first try included.
  std::size_t requests;
  // Expected sleeps in order; their count is also the expected number of on_retry calls.
  std::vector<long long> pauses_ms;
  std::vector<std::optional<std::string>> ranges;  // of the content requests, when checked
};

TEST_F(DownloadGroups, ServerBehaviours) {
  // 403 and 410 end as LinkExpired after one request with no pause, while 404 is retried as a
  // Network error until retries run out. A body cut or stalled partway resumes with a Range from
  // the received offset, while an extra byte or corrupt content restarts the whole content without
  // a Range.
  const ServerCase cases[] = {
      {"plain", [](CdnServer&, const std::string&) {}, true, {}, "", 1, {}, {std::nullopt}},
      {"403",
       [](CdnServer& s, const std::string& k) { s.always(k, 403); },
       false,
       InstallError::Kind::LinkExpired,
       "",
       1,
       {},
       {}},
      {"410",
       [](CdnServer& s, const std::string& k) { s.always(k, 410); },
       false,
       InstallError::Kind::LinkExpired,
       "",
       1,
       {},
       {}},
      {"500 twice then fine",
       [](CdnServer& s, const std::string& k) {
         // Only the next two responses fail, so the third request succeeds after pauses of 1 s and
         // 2 s.
         s.fail_next(k, {500, 500});
       },
       true,
       {},
       "",
       3,
       {1000, 2000},
       {}},
      {"404 always",
       [](CdnServer& s, const std::string& k) { s.always(k, 404); },
       false,
       InstallError::Kind::Network,
       "HTTP 404 Not Found",
       6,
       {1000, 2000, 4000, 8000, 16000},
       {}},
      {"dropped mid-body",
       [](CdnServer& s, const std::string& k) { s.fault(k, Fault::Drop, 120'000, 1); },
       true,
       {},
       "",
       2,
       {1000},
       {std::nullopt, "bytes=120000-"}},
      {"stalled mid-body",
       [](CdnServer& s, const std::string& k) { s.fault(k, Fault::Stall, 50'000, 1); },
       true,
       {},
       "",
       2,
       {1000},
       {std::nullopt, "bytes=50000-"}},
      {"one byte too long",
       [](CdnServer& s, const std::string& k) { s.fault(k, Fault::ExtraByte, 0, 1); },
       true,
       {},
       "",
       2,
       {1000},
       {std::nullopt, std::nullopt}},
      {"corrupt content",
       [](CdnServer& s, const std::string& k) { s.fault(k, Fault::Corrupt, 0, 1); },
       true,
       {},
       "",
       2,
       {1000},
       {std::nullopt, std::nullopt}},
      {"always corrupt",
       [](CdnServer& s, const std::string& k) { s.fault(k, Fault::Corrupt); },
       false,
       InstallError::Kind::HashMismatch,
       "",
       6,
       {1000, 2000, 4000, 8000, 16000},
       {}},
  };
  // Each case takes the next seed, giving distinct content, key and target path, so all cases
  // share one server and game folder without colliding.
  unsigned seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock and retry list would otherwise still hold the previous case's entries.
    clock.clear_sleeps();
    retries.clear();
    const std::string content = testing::pattern_bytes(kSize, ++seed);
    const std::string key = server.put(content);
    c.setup(server, key);
    const std::string path = std::string("dir/") + std::to_string(seed) + ".bin";
    auto outcomes = run({group(key, {path}, kSize)});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].ok(), c.ok);
    // Both flags are checked so a case whose ok differs reports that mismatch alone, without
    // reading the value or error of the wrong kind of outcome.
    if (c.ok && outcomes[0].ok()) {
      EXPECT_EQ(testing::read_file(game() / path), content);
      EXPECT_FALSE(std::filesystem::exists(part(key)));
    }
    if (!c.ok && !outcomes[0].ok()) {
      EXPECT_EQ(outcomes[0].error().kind(), c.kind);
      if (!c.text.empty()) {
        EXPECT_EQ(outcomes[0].error().text(), c.text);
      }
      // A failed group leaves no file at the target path.
      EXPECT_FALSE(std::filesystem::exists(game() / path));
    }
    EXPECT_EQ(server.content_requests(key), c.requests);
    std::vector<long long> got;
    for (auto p : pauses()) got.push_back(p.count());
    EXPECT_EQ(got, c.pauses_ms);
    ASSERT_EQ(retries.size(), c.pauses_ms.size());
    // Retry numbers start at 1 and rise by one per retry of the same content.
    for (std::size_t i = 0; i < retries.size(); ++i) EXPECT_EQ(retries[i].first, i + 1);
    if (!c.ranges.empty()) {
      std::vector<std::optional<std::string>> ranges;
      // Collects, in order, the Range header of every logged request whose path holds this key;
      // the log spans all cases, but each key belongs to one case.
      for (const auto& r : server.requests()) {
        if (r.path.find(key) != std::string::npos) ranges.push_back(r.range);
      }
      EXPECT_EQ(ranges, c.ranges);
    }
    // Every logged request must carry the cdn's query string.
    for (const auto& r : server.requests()) EXPECT_EQ(r.query, "sig=1");
  }
}

TEST_F(DownloadGroups, LinkExpiredKeepsThePartialFile) {
  const std::string content = testing::pattern_bytes(kSize, 1);
  const std::string key = server.put(content);
  testing::write_file(part(key), content.substr(0, 1000));
  server.always(key, 410);
  auto outcomes = run({group(key, {"a"}, kSize)});
  ASSERT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].error().kind(), InstallError::Kind::LinkExpired);
  // The 1000 received bytes stay in staging after an expired link, so a later run can resume them.
  EXPECT_EQ(testing::read_file(part(key)), content.substr(0, 1000));
}

TEST_F(DownloadGroups, ResumesAPartialFile) {
  const std::string content = testing::pattern_bytes(kSize, 2);
  const std::string key = server.put(content);
  testing::write_file(part(key), content.substr(0, 1000));
  ProgressReporter reporter(std::nullopt, {}, 1, clock);
  auto outcomes = run({group(key, {"a"}, kSize)}, reporter);
  ASSERT_TRUE(outcomes[0]);
  EXPECT_EQ(testing::read_file(game() / "a"), content);
  // The first request asks only for the bytes after the 1000 already in the partial file.
  EXPECT_EQ(server.requests().at(0).range, "bytes=1000-");
  // Only bytes read from the network count: 200000 - 1000 = 199000.
  EXPECT_EQ(reporter.downloaded_bytes(), kSize - 1000);
}

TEST_F(DownloadGroups, ServerIgnoringTheRangeRestartsTheFile) {
  const std::string content = testing::pattern_bytes(kSize, 3);
  const std::string key = server.put(content);
  testing::write_file(part(key), content.substr(0, 1000));
  // The server answers a range request with the whole content.
  server.fault(key, Fault::IgnoreRange);
  ProgressReporter reporter(std::nullopt, {}, 1, clock);
  auto outcomes = run({group(key, {"a"}, kSize)}, reporter);
  ASSERT_TRUE(outcomes[0]);
  EXPECT_EQ(testing::read_file(game() / "a"), content);
  EXPECT_EQ(server.requests().at(0).range, "bytes=1000-");
  // The partial bytes are dropped and the file restarts, so all 200000 bytes count as downloaded.
  EXPECT_EQ(reporter.downloaded_bytes(), kSize);
}

TEST_F(DownloadGroups, RangeAnswerThatDoesNotContinueThePartialFileIsRetried) {
  const std::string content = testing::pattern_bytes(kSize, 4);
  const std::string key = server.put(content);
  testing::write_file(part(key), content.substr(0, 1000));
  // Only the first answer is the wrong range; it fails as Network and counts as a retry, and the
  // second request completes the file.
  server.fault(key, Fault::WrongRange, 0, 1);
  auto outcomes = run({group(key, {"a"}, kSize)});
  ASSERT_TRUE(outcomes[0]);
  EXPECT_EQ(testing::read_file(game() / "a"), content);
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0].second.kind(), InstallError::Kind::Network);
  EXPECT_EQ(server.content_requests(key), 2u);
}

TEST_F(DownloadGroups, PartialFilesThatNeedNoRangeOrNoRequest) {
  const std::string content = testing::pattern_bytes(kSize, 5);
  const std::string key = server.put(content);

  // Longer than the content: cut to 0, fetched whole without a Range header.
  testing::write_file(part(key), content + "junk");
  ASSERT_TRUE(run({group(key, {"long"}, kSize)})[0]);
  EXPECT_EQ(server.requests().back().range, std::nullopt);

  // Complete and right: placed without a request.
  const auto before = server.request_count();
  testing::write_file(part(key), content);
  ASSERT_TRUE(run({group(key, {"complete"}, kSize)})[0]);
  EXPECT_EQ(server.request_count(), before);
  EXPECT_EQ(testing::read_file(game() / "complete"), content);

  // Complete but wrong: removed, then the retry fetches the whole content.
  std::string wrong = content;
  // Flips one bit, so the length matches but the digest does not.
  wrong[7] ^= 1;
  testing::write_file(part(key), wrong);
  ASSERT_TRUE(run({group(key, {"wrong"}, kSize)})[0]);
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0].second.kind(), InstallError::Kind::HashMismatch);
  // Only one new request: checking the wrong partial file cost none, and its hash failure caused
  // the single retry, fetched whole.
  EXPECT_EQ(server.request_count(), before + 1);
  EXPECT_EQ(server.requests().back().range, std::nullopt);
  EXPECT_EQ(testing::read_file(game() / "wrong"), content);

  // Empty content: no request; the empty file is placed.
  const std::string empty_key = testing::sha256_hex("");
  ASSERT_TRUE(run({group(empty_key, {"empty"}, 0)})[0]);
  // The count is unchanged from after the previous case.
  EXPECT_EQ(server.request_count(), before + 1);
  EXPECT_EQ(std::filesystem::file_size(game() / "empty"), 0u);
}

TEST_F(DownloadGroups, SharedContentIsFetchedOncePlacedEverywhere) {
  const std::string content = testing::pattern_bytes(kSize, 6);
  const std::string key = server.put(content);
  auto outcomes = run({group(key, {"x", "sub/y", "z"}, kSize)});
  ASSERT_TRUE(outcomes[0]);
  ASSERT_EQ(outcomes[0].value().size(), 3u);
  // The outcome lists the copies first and the first entry, x, last, the same order
  // place_downloaded_file returns.
  EXPECT_EQ(outcomes[0].value()[0].first, "sub/y");
  EXPECT_EQ(outcomes[0].value()[2].first, "x");
  for (const char* p : {"x", "sub/y", "z"}) EXPECT_EQ(testing::read_file(game() / p), content);
  // One request serves all three paths.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(DownloadGroups, ContentKeyMustBeLowerCaseHexBeforeAnyFileOrRequest) {
  const std::string content = testing::pattern_bytes(1000, 7);
  const std::string good = testing::sha256_hex(content);
  std::string upper = good;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-case hex, a path-like key and a 63-character key are each refused; put_as stores content
  // under these keys, so a request, if made, would find it.
  for (const std::string& key : {upper, std::string("../../escape"), good.substr(0, 63)}) {
    server.put_as(key, content);
    auto outcomes = run({group(key, {"a"}, 1000)});
    ASSERT_FALSE(outcomes[0]);
    EXPECT_EQ(outcomes[0].error().kind(), InstallError::Kind::Network);
  }
  // Refusal comes before any request, staging file or retry.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(staging()));
  EXPECT_TRUE(retries.empty());
}

TEST_F(DownloadGroups, CancelledGroupsStopAtTheirFirstBodyPiece) {
  const std::string content = testing::pattern_bytes(kSize, 8);
  const std::string key = server.put(content);
  const std::string done_content = testing::pattern_bytes(500, 9);
  const std::string done_key = server.put(done_content);
  testing::write_file(part(done_key), done_content);  // complete: placed without reading the network
  // Set before the run starts, so the first group stops at its first body piece.
  cancel = true;
  auto outcomes = run({group(key, {"a"}, kSize), group(done_key, {"b"}, 500)});
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_FALSE(outcomes[0]);
  // The first group ends as Cancelled without any retry.
  EXPECT_EQ(outcomes[0].error().kind(), InstallError::Kind::Cancelled);
  // The second group needs no network read, so cancel does not stop it.
  EXPECT_TRUE(outcomes[1]);
  EXPECT_EQ(std::filesystem::file_size(part(key)), 0u);  // kept for the next run
  EXPECT_TRUE(retries.empty());
}

TEST_F(DownloadGroups, ConcurrentGroupsAllFinish) {
  std::vector<ContentGroup> groups;
  std::vector<std::string> contents;
  for (unsigned i = 0; i < 7; ++i) {
    // Each group gets a different size, kSize + i, and its own seed, so no two groups share a key.
    contents.push_back(testing::pattern_bytes(kSize + i, 100 + i));
    groups.push_back(group(server.put(contents.back()), {"f" + std::to_string(i)}, kSize + i));
  }
  // Three groups download at once.
  auto outcomes = run(std::move(groups), 3);
  ASSERT_EQ(outcomes.size(), 7u);
  for (const auto& o : outcomes) EXPECT_TRUE(o);
  for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(testing::read_file(game() / ("f" + std::to_string(i))), contents[i]);
}

TEST_F(DownloadGroups, OneRateLimitForTheWholeRun) {
  // 3 MiB in two groups at 1 MiB/s: the run's waits add up to 3 s, none above 2 s.
  options.rate_limit = 1 << 20;
  const std::string a = testing::pattern_bytes(2 << 20, 11);
  const std::string b = testing::pattern_bytes(1 << 20, 12);
  ProgressReporter reporter(options.rate_limit, {}, 2, clock);
  // Both groups report through one reporter, so one rate limit covers the whole run.
  auto outcomes = run({group(server.put(a), {"a"}, a.size()), group(server.put(b), {"b"}, b.size())}, reporter);
  ASSERT_TRUE(outcomes[0] && outcomes[1]);
  std::chrono::nanoseconds total{0};
  for (auto d : clock.sleeps()) {
    EXPECT_LE(d, 2s);
    total += d;
  }
  EXPECT_NEAR(std::chrono::duration<double>(total).count(), 3.0, 1e-6);
}

}  // namespace
}  // namespace pelmoran::core

/*
 * Tests the SDK runtime sync end to end against a local release server and a temporary data
 * folder. The sync fetches a release descriptor, checks its token against the pinned public key,
 * downloads each file listed for this platform into a staging folder, and then makes the version
 * folder current. The fixture holds one pair of signing keys for the whole suite and one HTTP
 * client per test. `sync` runs a sync against the fixture's server and root, and `outcome` turns
 * its result into one comparable string. Other tests cover failures that leave the disk as it was,
 * cleanup, overlapping syncs, folders held by a launched game, and the helpers for versions, the
 * current folder and the descriptor.
 */
#include <algorithm>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/http_client.h"
#include "sdk_runtime/sdk_placement.h"
#include "sdk_runtime/sdk_runtime.h"
#include "sdk_runtime/tests/release_support.h"

namespace pelmoran::sdk_runtime {
namespace {

namespace fs = std::filesystem;
using namespace pelmoran::sdk_runtime::testing;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class SdkSyncTest : public ::testing::Test {
 protected:
  // Both keys live for the whole suite. Only signer_'s public key is ever pinned, so any release
  // that only stranger_ signs must be refused.
  static void SetUpTestSuite() {
    signer_ = new OpensslSigner();
    stranger_ = new OpensslSigner();
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete stranger_;
  }

  SdkSyncTest() {
    // The user agent is the only option set; `.value()` assumes that creating the client
    // succeeded.
    auto made = core::HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0"});
    client_ = std::move(made).value();
  }

  // An empty URL means the fixture's own server. Tests pass their own URL to add trailing slashes
  // or a path prefix, or to point at a dead port. The pinned key is always signer_'s.
  Result<std::optional<std::string>> sync(std::string api_url = {}) {
    if (api_url.empty()) api_url = server_.base_url();
    return sync_sdk_runtime(SyncRequest{*client_, api_url, root(), signer_->public_key()});
  }
  // Flattens the three results into one string: a failure gives "error: " plus its text, a found
  // release gives its version, and no release gives "null". For example, the 404 no_release
  // descriptor yields "null".
  static std::string outcome(const Result<std::optional<std::string>>& r) {
    if (!r.ok()) return "error: " + r.error().text();
    return r->has_value() ? **r : "null";
  }
  // The temporary folder is created per test, so each test starts with no runtime;
  // NoReleaseGivesNullAndTouchesNothing checks that even the parent "data" folder stays absent.
  fs::path root() const { return dir_.path() / "data" / "sdk-runtime"; }
  std::string descriptor_path() const { return "/releases/sdk-runtime/latest.json"; }

  // A runtime that a sync already made current.
  Release install(const std::string& version) {
    Release r = make_release(*signer_, version);
    server_.publish(r);
    EXPECT_EQ(outcome(sync()), version);
    // Clears the request log so that later expectations count only the requests made after the
    // install.
    server_.clear_requests();
    return r;
  }

  static OpensslSigner* signer_;
  static OpensslSigner* stranger_;
  TempDir dir_;
  ReleaseServer server_;
  std::shared_ptr<core::HttpClient> client_;
};

// Both pointers stay null until SetUpTestSuite runs.
OpensslSigner* SdkSyncTest::signer_ = nullptr;
OpensslSigner* SdkSyncTest::stranger_ = nullptr;

TEST_F(SdkSyncTest, InstallsTheLatestRelease) {
  Release r = make_release(*signer_, "01.002.12345");
  // A digest for another platform's library sits in the descriptor, yet the expected requests
  // below contain only this platform's file.
  r.digests["native/windows-x86_64/pelmoran_sdk.dll"] = std::string(64, 'a');  // another system's: never fetched
  const std::string bare_token = r.token;
  // The token is published with surrounding newlines and spaces; runtime.jwt must hold only the
  // bare token, so the sync trims it before storing.
  r.token = "\n " + r.token + " \r\n";
  server_.publish(r);

  // Extra trailing slashes on the base URL must not double the slashes in the request paths.
  EXPECT_EQ(outcome(sync(server_.base_url() + "///")), "01.002.12345");

  EXPECT_THAT(server_.requests(), ElementsAre(descriptor_path(), "/releases/sdk-runtime/01.002.12345/core.gd",
                                              "/releases/sdk-runtime/01.002.12345/overlay.gd",
                                              "/releases/sdk-runtime/01.002.12345/" + std::string(kNativeKey)));
  // snapshot maps each relative path to its contents; a folder appears with a trailing "/" and an
  // empty value, and "current" holds the version text.
  EXPECT_EQ(snapshot(root()), (std::map<std::string, std::string>{
                                  {"current", "01.002.12345"},
                                  {"01.002.12345/", ""},
                                  {"01.002.12345/core.gd", r.files.at("core.gd")},
                                  {"01.002.12345/overlay.gd", r.files.at("overlay.gd")},
                                  {"01.002.12345/native/", ""},
                                  {"01.002.12345/native/libpelmoran_sdk.so", r.files.at(kNativeKey)},
                                  {"01.002.12345/runtime.jwt", bare_token},
                              }));
  EXPECT_EQ(current_runtime_dir_in(root()), root() / "01.002.12345");
}

TEST_F(SdkSyncTest, ApiPathStaysAndReleaseWithoutLibraryHasNoNativeFolder) {
  ReleaseServer prefixed("/api/v2");
  const Release r = make_release(*signer_, "1.4.2", /*native=*/false);
  prefixed.publish(r);

  // The "/api/v2" prefix of the base URL is kept in front of every release path, and the trailing
  // slash is dropped.
  EXPECT_EQ(outcome(sync(prefixed.base_url() + "/")), "1.4.2");
  EXPECT_THAT(prefixed.requests(),
              ElementsAre("/api/v2/releases/sdk-runtime/latest.json", "/api/v2/releases/sdk-runtime/1.4.2/core.gd",
                          "/api/v2/releases/sdk-runtime/1.4.2/overlay.gd"));
  // Without a native library nothing is created under "native", but the token is still written.
  EXPECT_FALSE(fs::exists(root() / "1.4.2" / "native"));
  EXPECT_TRUE(fs::exists(root() / "1.4.2" / "runtime.jwt"));
  client_.reset();  // closes its kept connection, so the server stops at once
}

TEST_F(SdkSyncTest, NoReleaseGivesNullAndTouchesNothing) {
  // A 404 with a no_release body counts as "no release" rather than an error.
  server_.set_descriptor(404, "{\"error\":\"no_release\"}");
  EXPECT_EQ(outcome(sync()), "null");
  // Nothing is created at all, not even the parent of root.
  EXPECT_FALSE(fs::exists(root().parent_path()));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(SdkSyncTest, ErrorStatusesAndUnreadableDescriptors) {
  // A runtime is installed first, so each failure below must leave that installed state exactly as
  // it was.
  install("1.0.0");
  const auto before = snapshot(root());
  const std::string url = server_.base_url() + descriptor_path();
  // Each case names the reply and the exact error text expected. Descriptor errors give the status
  // with the full descriptor URL. Bodies that are not strict JSON objects of the right shape give
  // a decoding error: a repeated member, text after the object, or a digest that is not a string.
  // A body one byte over kMaxDescriptorBytes is refused as a body error.
  const struct {
    const char* name;
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {"server error", 503, "busy", "error: HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {"client error", 403, "no", "error: HTTP status client error (403 Forbidden) for url (" + url + ")"},
      {"not JSON", 200, "<html>", "error: error decoding response body"},
      {"member twice", 200, R"({"version":"1.0.1","version":"1.0.1","files":{},"token":""})",
       "error: error decoding response body"},
      {"text after the object", 200, R"({"version":"1.0.1","files":{},"token":""} x)",
       "error: error decoding response body"},
      {"files not strings", 200, R"({"version":"1.0.1","files":{"core.gd":1},"token":""})",
       "error: error decoding response body"},
      {"too large", 200, std::string(kMaxDescriptorBytes + 1, ' '),
       "error: request or response body error for url (" + url + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_descriptor(c.status, c.body);
    EXPECT_EQ(outcome(sync()), c.expected);
    EXPECT_EQ(snapshot(root()), before);
  }
  // One request per case: no failing descriptor leads on to any file download.
  EXPECT_EQ(server_.requests().size(), std::size(cases));
}

TEST_F(SdkSyncTest, UnreachablePlatform) {
  // A port that was just free: nothing listens there.
  std::string url;
  {
    // The server is destroyed at the end of this scope, so its port has nothing listening by the
    // time of the sync.
    ReleaseServer gone;
    url = gone.base_url();
  }
  // The send error names the full descriptor URL built from the dead base URL.
  EXPECT_EQ(outcome(sync(url)), "error: error sending request for url (" + url + "/releases/sdk-runtime/latest.json)");
}

TEST_F(SdkSyncTest, InvalidManifestsRequestNoFile) {
  // Each refused version breaks the three-part numeric form: too few or too many parts, an empty
  // part, a letter, a part of six digits, surrounding spaces, an empty text, or a prefix.
  for (const std::string version :
       {"1.4", "1.4.2.0", "1..2", "1.4.x", "123456.0.0", " 1.4.2", "1.4.2 ", "", "v1.4.2"}) {
    SCOPED_TRACE(version);
    server_.clear_requests();
    Release r = make_release(*signer_, "1.4.2");
    r.version = version;
    server_.publish(r);
    EXPECT_EQ(outcome(sync()), "error: invalid SDK runtime manifest");
    // A bad version is refused after the descriptor alone, before any file is requested.
    EXPECT_THAT(server_.requests(), ElementsAre(descriptor_path()));
  }
  server_.clear_requests();
  Release r = make_release(*signer_, "1.4.2");
  // A descriptor without a digest for a required script is refused the same way.
  r.digests.erase("overlay.gd");
  server_.publish(r);
  EXPECT_EQ(outcome(sync()), "error: invalid SDK runtime manifest");
  EXPECT_THAT(server_.requests(), ElementsAre(descriptor_path()));
  // No sync here succeeded, so the root folder is never created.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(SdkSyncTest, UpperCaseDigestIsAMismatch) {
  install("1.0.0");
  Release r = make_release(*signer_, "1.1.0");
  // The digest is upper-cased both in the descriptor and in the signed claims, so the token check
  // passes. Only the comparison with the downloaded bytes fails, which shows that this comparison
  // is case-sensitive.
  std::string& digest = r.digests["core.gd"];
  std::transform(digest.begin(), digest.end(), digest.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  r.claims["files"]["core.gd"] = digest;  // signed as published
  r.resign(*signer_);
  server_.publish(r);

  EXPECT_EQ(outcome(sync()), "error: core.gd: checksum mismatch");
  // The staging folder ".1.1.0-download" remains, but the file that failed its check is not left
  // in it, and 1.0.0 stays current.
  EXPECT_TRUE(fs::is_directory(root() / ".1.1.0-download"));
  EXPECT_FALSE(fs::exists(root() / ".1.1.0-download" / "core.gd"));
  EXPECT_EQ(current_runtime_dir_in(root()), root() / "1.0.0");
}

TEST_F(SdkSyncTest, FileErrorsNameTheFile) {
  Release r = make_release(*signer_, "1.1.0");
  server_.publish(r);
  // Only overlay.gd answers 404, and the error names that file's own URL.
  server_.set_file("1.1.0/overlay.gd", 404, "gone");
  const std::string url = server_.base_url() + "/releases/sdk-runtime/1.1.0/overlay.gd";
  EXPECT_EQ(outcome(sync()), "error: HTTP status client error (404 Not Found) for url (" + url + ")");

  server_.publish(r);
  // The library is served with wrong bytes, and the error names the library's key.
  server_.set_file("1.1.0/" + std::string(kNativeKey), 200, "tampered");
  EXPECT_EQ(outcome(sync()), "error: " + std::string(kNativeKey) + ": checksum mismatch");
  // Neither failed sync makes anything current.
  EXPECT_FALSE(fs::exists(root() / "current"));
}

TEST_F(SdkSyncTest, InstalledVersionCostsOneRequest) {
  install("1.4.2");
  // A leftover staging folder for the installed version and a garbage "current" file are set up
  // before the sync.
  fs::create_directories(root() / ".1.4.2-download");
  write_binary(root() / "current", "garbage");

  EXPECT_EQ(outcome(sync()), "1.4.2");
  // When the descriptor names the installed version, nothing is downloaded. The same sync still
  // rewrites "current" to "1.4.2" and removes that version's staging folder.
  EXPECT_THAT(server_.requests(), ElementsAre(descriptor_path()));
  EXPECT_EQ(read_binary(root() / "current"), "1.4.2");
  EXPECT_FALSE(fs::exists(root() / ".1.4.2-download"));
}

TEST_F(SdkSyncTest, OlderReleaseBecomesCurrentAndOtherFoldersGo) {
  install("2.0.0");
  // Clutter is added: a staging folder for another version, a stray folder, a plain file, and a
  // symlink that points outside the root.
  fs::create_directories(root() / ".9.9.9-download" / "native");
  fs::create_directories(root() / "stray");
  write_binary(root() / "notes.txt", "mine");
  fs::create_directory_symlink(dir_.path(), root() / "link-to-outside");
  write_binary(dir_.path() / "outside.txt", "keep");

  server_.publish(make_release(*signer_, "1.4.2"));
  // A release older than the installed one is still accepted and becomes current.
  EXPECT_EQ(outcome(sync()), "1.4.2");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root())) names.push_back(entry.path().filename().string());
  // Afterwards only the new version folder, "current" and the plain file remain; other folders,
  // staging folders and links are removed.
  EXPECT_THAT(names, UnorderedElementsAre("1.4.2", "current", "notes.txt"));
  EXPECT_FALSE(fs::exists(root() / "2.0.0"));
  EXPECT_FALSE(fs::exists(root() / ".9.9.9-download"));
  EXPECT_FALSE(fs::exists(root() / "stray"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "link-to-outside")));
  EXPECT_EQ(read_binary(root() / "notes.txt"), "mine");
  EXPECT_EQ(read_binary(dir_.path() / "outside.txt"), "keep");  // a link goes, not what it leads to
  EXPECT_EQ(read_binary(root() / "current"), "1.4.2");
}

// Refused before anything is downloaded; the previous runtime stays current.
TEST_F(SdkSyncTest, ReleaseMustBeVouchedForByThePinnedKey) {
  // 1.0.0 is installed first; every refused release below is for 1.1.0.
  const Release old = install("1.0.0");
  const auto before = snapshot(root());

  // Edits the claims and then signs again with the given key, so the token is well signed but
  // disagrees with what the descriptor lists.
  const auto changed = [](std::function<void(Release&)> change, const OpensslSigner& by) {
    Release r = make_release(*signer_, "1.1.0");
    change(r);
    r.resign(by);
    return r;
  };
  Release garbage = make_release(*signer_, "1.1.0");
  garbage.token = "garbage";
  Release alg_none = make_release(*signer_, "1.1.0");
  // A header that claims alg "none" must be refused even though a token is present.
  alg_none.token = stranger_->token({{"alg", "none"}}, alg_none.claims);
  // The expected reasons are a foreign key, an alg none header, an unparseable token, a claimed
  // digest that differs from the descriptor's or is not a string, a listed library that the claims
  // leave out, a wrong audience, and a non-integer expiry.
  const std::pair<Release, std::string> cases[] = {
      {make_release(*stranger_, "1.1.0"), "invalid signature"},
      {alg_none, "unsupported algorithm"},
      {garbage, "malformed ticket"},
      {changed([](Release& r) { r.claims["files"]["core.gd"] = std::string(64, '0'); }, *signer_),
       "core.gd does not match the signed release"},
      {changed([](Release& r) { r.claims["files"]["overlay.gd"] = 7; }, *signer_),
       "overlay.gd does not match the signed release"},
      {changed([](Release& r) { r.claims["files"][kNativeKey] = std::string(64, '0'); }, *signer_),
       std::string(kNativeKey) + " does not match the signed release"},
      {changed([](Release& r) { r.claims["files"].erase(kNativeKey); }, *signer_),
       std::string(kNativeKey) + " is not signed"},
      {changed([](Release& r) { r.claims["aud"] = "game"; }, *signer_), "ticket issued for another audience: game"},
      {changed([](Release& r) { r.claims["exp"] = 1.5; }, *signer_), "malformed ticket"},
  };
  for (const auto& [release, why] : cases) {
    SCOPED_TRACE(why);
    server_.clear_requests();
    server_.publish(release);
    // Every refusal carries the "SDK runtime signature: " prefix. It happens after the descriptor
    // alone and leaves the disk unchanged.
    EXPECT_EQ(outcome(sync()), "error: SDK runtime signature: " + why);
    EXPECT_THAT(server_.requests(), ElementsAre(descriptor_path()));
    EXPECT_EQ(snapshot(root()), before);
  }
}

// The token's claim may name the library alone, and its times are left to the placement at
// launch: such releases are installed and become current.
TEST_F(SdkSyncTest, TokenNeedNotNameTheScriptsNorBeWithinItsTime) {
  // Each case is signed again and must install. The claims may list only the library, and the
  // expiry and issue times are not checked during a sync.
  const std::pair<std::string, std::function<void(Release&)>> cases[] = {
      {"1.1.0",
       [](Release& r) {
         // The claimed files are replaced by the library's digest alone; the scripts are still
         // downloaded and checked against the descriptor.
         r.claims["files"] = {{kNativeKey, r.digests.at(kNativeKey)}};
       }},
      {"1.2.0", [](Release& r) { r.claims["exp"] = kNow - 3600; }},
      {"1.3.0", [](Release& r) { r.claims["iat"] = kNow + 3600; }},
  };
  for (const auto& [version, change] : cases) {
    SCOPED_TRACE(version);
    Release r = make_release(*signer_, version);
    change(r);
    r.resign(*signer_);
    server_.publish(r);
    EXPECT_EQ(outcome(sync()), version);
    EXPECT_EQ(current_runtime_dir_in(root()), root() / version);
    EXPECT_EQ(read_binary(root() / version / "core.gd"), r.files.at("core.gd"));
  }
}

TEST_F(SdkSyncTest, OverlappingSyncsLeaveOneConsistentRuntime) {
  const Release a = make_release(*signer_, "1.0.0");
  const Release b = make_release(*signer_, "2.0.0");
  // Both releases are published with publish_in_turn, so overlapping syncs can see 1.0.0 or 2.0.0.
  server_.publish_in_turn({a, b});

  std::vector<std::string> outcomes(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // Eight syncs share one client and one root at the same time.
    threads.emplace_back([&, i] { outcomes[i] = outcome(sync()); });
  }
  for (auto& t : threads) t.join();

  // Each sync reports one of the two versions. The root must end with exactly one complete version
  // folder, and it must agree with "current".
  for (const auto& o : outcomes) EXPECT_TRUE(o == "1.0.0" || o == "2.0.0") << o;
  const auto dir = current_runtime_dir_in(root());
  ASSERT_TRUE(dir.has_value());
  // The expected contents are taken from whichever version ended up current.
  const Release& current = dir->filename() == "1.0.0" ? a : b;
  EXPECT_EQ(snapshot(root()), (std::map<std::string, std::string>{
                                  {"current", current.version},
                                  {current.version + "/", ""},
                                  {current.version + "/core.gd", current.files.at("core.gd")},
                                  {current.version + "/overlay.gd", current.files.at("overlay.gd")},
                                  {current.version + "/native/", ""},
                                  {current.version + "/native/libpelmoran_sdk.so", current.files.at(kNativeKey)},
                                  {current.version + "/runtime.jwt", current.token},
                              }));
}

// A game was given 1.4.2: a sync to 2.0.0 leaves that folder whole while the game runs, and a
// sync after the game ended removes it.
TEST_F(SdkSyncTest, AFolderARunningGameWasGivenStaysUntilTheGameEnds) {
  install("1.4.2");
  const fs::path game = dir_.path() / "games" / "demo";
  fs::create_directories(game);
  // The launch registers its hold on the current folder, 1.4.2. The clock is fixed at kNow.
  LaunchSdk running = prepare_sdk_for_launch(root(), game, "game.x86_64", signer_->public_key(), [] { return kNow; });
  ASSERT_EQ(running.runtime_dir, root() / "1.4.2");
  const std::string token = read_binary(root() / "1.4.2" / "runtime.jwt");

  server_.publish(make_release(*signer_, "2.0.0"));
  EXPECT_EQ(outcome(sync()), "2.0.0");
  EXPECT_EQ(read_binary(root() / "current"), "2.0.0");
  // A sync to 2.0.0 switches "current" but must leave the held folder untouched, token and library
  // included.
  EXPECT_EQ(read_binary(root() / "1.4.2" / "runtime.jwt"), token) << "removed under the running game";
  EXPECT_TRUE(fs::exists(root() / "1.4.2" / "native" / "libpelmoran_sdk.so"));

  // A second game given the same folder, then the first ends: still held.
  LaunchSdk second = running;
  // A copy still holds the folder, so clearing the first handle alone does not free it.
  running = LaunchSdk{};
  EXPECT_EQ(outcome(sync()), "2.0.0");
  EXPECT_TRUE(fs::exists(root() / "1.4.2"));

  // With the last holder cleared, the next sync removes 1.4.2 and keeps 2.0.0.
  second = LaunchSdk{};
  EXPECT_EQ(outcome(sync()), "2.0.0");
  EXPECT_FALSE(fs::exists(root() / "1.4.2"));
  EXPECT_TRUE(fs::exists(root() / "2.0.0" / "runtime.jwt"));
}

TEST_F(SdkSyncTest, SyncedRuntimeIsPlacedAtLaunch) {
  install("1.4.2");
  const fs::path game = dir_.path() / "games" / "demo";
  fs::create_directories(game);
  // The game ships its own copy of the library.
  write_binary(game / "libpelmoran_sdk.so", "the game's own");

  const LaunchSdk sdk = prepare_sdk_for_launch(root(), game, "game.x86_64", signer_->public_key(), [] { return kNow; });
  EXPECT_EQ(sdk.runtime_dir, root() / "1.4.2");
  EXPECT_EQ(sdk.warning, std::nullopt);
  // At launch the runtime's library is copied into the game folder, and the game's own copy is
  // kept beside it with the ".game" suffix; no warning is given.
  EXPECT_EQ(read_binary(game / "libpelmoran_sdk.so"), read_binary(root() / "1.4.2" / "native" / "libpelmoran_sdk.so"));
  EXPECT_EQ(read_binary(game / "libpelmoran_sdk.so.game"), "the game's own");
}

TEST(SdkRuntimeLayoutTest, VersionTexts) {
  // A valid version is three dot-separated numeric parts of at most five digits each, and leading
  // zeros are allowed. A six-digit part, a letter, spaces, a missing part or non-digit bytes make
  // it invalid.
  for (const char* ok : {"1.4.2", "0.0.1", "01.002.12345", "99999.0.0"}) EXPECT_TRUE(valid_runtime_version(ok)) << ok;
  for (const char* bad : {"1.4", "1.4.2.0", "1..2", "1.4.x", "123456.0.0", "a1.4.2", " 1.4.2", "1.4.2 ", "", ".1.4",
                          "1.4.", "1.4.\xd9\xa3"}) {
    EXPECT_FALSE(valid_runtime_version(bad)) << bad;
  }
  // In these tests the platform key is the Linux x86_64 library path.
  EXPECT_EQ(sdk_platform_key(), "native/linux-x86_64/libpelmoran_sdk.so");
}

TEST(SdkRuntimeLayoutTest, CurrentVersionFolder) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "1.4.2");
  write_binary(root / "1.4.2" / "runtime.jwt", "t");
  // A folder without runtime.jwt does not count as an installed runtime.
  fs::create_directories(root / "1.5.0");  // never completed

  const struct {
    const char* current;
    bool found;
  } cases[] = {
      {"1.4.2", true},  {"1.4.2\n", true}, {"  1.4.2 \t", true}, {"\u00a01.4.2\u3000", true},
      {"1.5.0", false}, {"word", false},   {"1.4.2\xff", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    write_binary(root / "current", c.current);
    EXPECT_EQ(current_runtime_dir_in(root), c.found ? std::optional(root / "1.4.2") : std::nullopt);
  }
  // With no "current" file there is no current folder.
  fs::remove(root / "current");
  EXPECT_EQ(current_runtime_dir_in(root), std::nullopt);
}

TEST(SdkRuntimeLayoutTest, DescriptorForms) {
  // The object form may list its members in any order, carry extra members and have whitespace
  // around it. A key repeated inside "files" keeps its last value.
  const auto object =
      parse_latest(R"( {"token":"t","extra":[1],"files":{"core.gd":"a","core.gd":"b"},"version":"1.0.0"} )");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->version, "1.0.0");
  EXPECT_EQ(object->files.at("core.gd"), "b");
  EXPECT_EQ(object->token, "t");
  // The array form holds, in order, the version, the files and the token.
  const auto array = parse_latest(R"(["1.0.0",{"overlay.gd":"c"},"t"])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->files.at("overlay.gd"), "c");
  for (const char* bad :
       {R"(["1.0.0",{}])", R"({"version":"1","files":{}})", R"({"version":1,"files":{},"token":""})",
        R"({"version":"1","files":[],"token":""})", "\xef\xbb\xbf{\"version\":\"1\",\"files\":{},\"token\":\"\"}"}) {
    EXPECT_FALSE(parse_latest(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace pelmoran::sdk_runtime

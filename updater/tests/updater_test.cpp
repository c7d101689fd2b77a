// The updater against a TLS server on loopback: check, download with progress, install.
#include "updater/updater.h"

#include <curl/curl.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <functional>
#include <mutex>
#include <thread>

#include "core/tests/fixture_support.h"
#include "ports/tests/acting_as.h"
#include "updater/minisign.h"
#include "updater/replace_file.h"
#include "updater/tests/update_server_support.h"

namespace pelmoran::updater {
namespace {

using nlohmann::json;
using testing::fs::path;

// A 28-byte shell script followed by 200000 filler bytes, 200028 in all: large enough to arrive in
// several pieces.
const std::string kPackage = "#!/bin/sh\necho new launcher\n" + std::string(200'000, '\x33');
const std::string kEndpointPath = "/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}";

std::function<std::vector<std::string>()> endpoint_at(std::string url) {
  return [url] { return std::vector<std::string>{url}; };
}

// The error_code overload gives an end iterator when the folder is missing, so a folder never
// created lists as empty instead of throwing.
std::vector<std::string> files_in(const path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : testing::fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The signature file with its algorithm bytes set to "E" + `second`: nothing that is signed changes.
std::string relabelled(const std::string& signature, char second) {
  // The second line is the base64 signature blob. It is decoded into a buffer as long as the text,
  // which bounds the decoded size, then trimmed to what was decoded.
  const auto first_end = signature.find('\n');
  const auto second_end = signature.find('\n', first_end + 1);
  const std::string line = signature.substr(first_end + 1, second_end - first_end - 1);
  std::string raw(line.size(), '\0');
  std::size_t size = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(), line.size(),
                              nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  raw.resize(size);
  // Byte 1 is the second algorithm byte, so 'd' turns "ED" into "Ed". The key id and signature
  // bytes stay as they were.
  raw[1] = second;
  return signature.substr(0, first_end + 1) + testing::base64(raw) + signature.substr(second_end);
}

// Unkeyed generichash at crypto_generichash_BYTES_MAX (64 bytes) is BLAKE2b-512, the digest the
// "ED" form signs.
std::string blake2b_512(const std::string& data) {
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return digest;
}

class UpdaterTest : public ::testing::Test {
 protected:
  // One key pair for the whole suite, since each one costs a run of minisign.
  static void SetUpTestSuite() { signer_ = new testing::MinisignTool(); }
  static void TearDownTestSuite() { delete signer_; }

  // Each test gets the old program at mode 0751 and a fresh server with these routes. Routes have
  // to be in place before start().
  void SetUp() override {
    program_ = testing::write_old_program(data_.path(), 0751);
    server_.get("/v1/launcher/update/linux-x86_64/0.3.2", [this](const httplib::Request&, httplib::Response& res) {
      {
        // While hold_check_ is set, the update endpoint waits here on the server's thread without
        // answering; the timeout test relies on this.
        std::unique_lock wait(hold_mutex_);
        hold_cv_.wait(wait, [this] { return !hold_check_; });
      }
      // checks_ is counted under mutex_, which the tests also take to read it, because this
      // handler runs on the server's thread.
      std::lock_guard lock(mutex_);
      ++checks_;
      res.status = answer_status_;
      if (!answer_.empty()) res.set_content(answer_, "application/json");
    });
    server_.get("/packages/launcher", [this](const httplib::Request&, httplib::Response& res) {
      ++package_requests_;
      // The chunked body goes out in two writes without a Content-Length, so the download starts
      // with no announced length.
      if (chunked_) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
          sink.write(served_.data(), served_.size() / 2);
          sink.write(served_.data() + served_.size() / 2, served_.size() - served_.size() / 2);
          sink.done();
          return true;
        });
      } else {
        // set_content announces the length, which Started reports as content_length.
        res.set_content(served_, "application/octet-stream");
      }
    });
    server_.get("/packages/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.get("/hop", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.origin() + "/packages/launcher?token=secret-token");
    });
    server_.get("/to-plain", [this](const httplib::Request&, httplib::Response& res) {
      // The target is plain http on the TLS server's own port. The updater has to refuse the
      // redirect itself, whatever would answer there.
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/packages/launcher");
    });
    server_.get("/to-file",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
    server_.start();
  }

  // Releasing the hold lets a waiting handler return before the server is stopped and joined.
  void TearDown() override { release_check(); }

  // Options for this test's server, the suite's signer and this test's folder and program.
  UpdaterOptions options() { return testing::updater_options(server_, *signer_, data_.path(), program_); }

  // The endpoint offers `version` at `url_path` with a signature of `signed_bytes`.
  void offer(const std::string& version, const std::string& url_path, const std::string& signed_bytes) {
    // The signed bytes can differ from served_, which is what the tampering cases use. The notes
    // field rides along unchecked by these tests.
    answer_status_ = 200;
    answer_ = json{{"version", version},
                   {"url", server_.origin() + url_path},
                   {"signature", signer_->sign_release(signed_bytes, version)},
                   {"notes", "Faster downloads"}}
                  .dump();
  }

  // The flag is changed under hold_mutex_ before the notify, so a waiting handler cannot miss it.
  void release_check() {
    {
      std::lock_guard lock(hold_mutex_);
      hold_check_ = false;
    }
    hold_cv_.notify_all();
  }

  struct Recorded {
    std::vector<DownloadEvent> events;
    std::uint64_t progress_total = 0;
  };
  // Keeps every event and adds up the Progress chunk lengths, which must equal the package size on
  // success.
  static DownloadSink recorder(Recorded& r) {
    return [&r](const DownloadEvent& e) {
      r.events.push_back(e);
      if (e.kind == DownloadEvent::Kind::Progress) r.progress_total += e.chunk_length;
    };
  }

  static testing::MinisignTool* signer_;
  testing::TempDir data_;
  testing::HttpsServer server_;
  path program_;
  std::mutex mutex_;
  int checks_ = 0;
  // 204 with no body means no update is offered.
  int answer_status_ = 204;
  std::string answer_;
  std::string served_ = kPackage;
  // Atomic because the package route raises it on the server's thread while the test reads it.
  std::atomic<int> package_requests_{0};
  bool chunked_ = false;
  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  bool hold_check_ = false;
};
testing::MinisignTool* UpdaterTest::signer_ = nullptr;

// The running version is 0.3.2. 0.3.10 is offered because versions compare by number, not as text.
// The same version, its pre-release and 0.2.9 give no offer.
TEST_F(UpdaterTest, CheckOffersOnlyANewerVersion) {
  struct Case {
    int status;
    std::string version;
    std::optional<std::string> offered;
  };
  const Case cases[] = {
      {204, "", std::nullopt},      {200, "0.4.0", "0.4.0"},           {200, "0.3.10", "0.3.10"},
      {200, "0.3.2", std::nullopt}, {200, "0.3.2-rc.1", std::nullopt}, {200, "0.2.9", std::nullopt},
  };
  Updater updater(options());
  std::uint64_t last_rid = 0;
  for (const auto& c : cases) {
    if (c.status == 204) {
      answer_status_ = 204;
      answer_.clear();
    } else {
      offer(c.version, "/packages/launcher", kPackage);
    }
    auto checked = updater.check(std::chrono::milliseconds(10'000));
    ASSERT_TRUE(checked) << checked.error().detail;
    ASSERT_EQ(checked.value().has_value(), c.offered.has_value()) << c.version;
    if (c.offered) {
      EXPECT_EQ(checked.value()->version, *c.offered);
      // Each offer from the same Updater gets a larger rid than the one before.
      EXPECT_GT(checked.value()->rid, last_rid);
      last_rid = checked.value()->rid;
    }
  }
}

TEST_F(UpdaterTest, CheckFailuresAreShortTexts) {
  {
    answer_status_ = 503;
    auto checked = Updater(options()).check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().detail, "the update endpoint answered HTTP 503 Service Unavailable");
  }
  {
    // A plain-HTTP endpoint is refused before anything is sent.
    auto o = options();
    o.endpoints = endpoint_at("http://127.0.0.1:" + std::to_string(server_.port()) + kEndpointPath);
    // checks_ stays as it was: the plain-http endpoint is refused before any request reaches the
    // server.
    const int before = checks_;
    auto checked = Updater(o).check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().detail, "the update endpoint is not HTTPS");
    EXPECT_EQ(checks_, before);
  }
  {
    // Without the test CA the self-signed server is not trusted.
    auto o = options();
    // Without the test certificate as CA, the self-signed server fails TLS verification.
    o.http.ca_file.reset();
    auto checked = Updater(o).check();
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().detail.starts_with("checking for updates failed: ")) << checked.error().detail;
  }
  {
    auto o = options();
    // A configured key that does not parse refuses the check.
    o.pubkey = "bm90IGEga2V5";
    auto checked = Updater(o).check();
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().detail.starts_with("the updater's public key is not valid")) << checked.error().detail;
  }
  {
    answer_status_ = 200;
    // The offer itself is valid JSON, but its package url is plain http, which answer validation
    // refuses.
    answer_ = R"({"version":"0.4.0","url":"http://127.0.0.1/p","signature":"s"})";
    auto checked = Updater(options()).check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().detail, "the update endpoint's answer is not valid: `url`: not an HTTPS address");
  }
}

TEST_F(UpdaterTest, CheckEndsAtItsTimeout) {
  // The endpoint holds its answer while this is set; TearDown releases it if the test stops early.
  hold_check_ = true;
  // The endpoint answers only once released: a check that ignores its timeout never returns.
  core::testing::run_with_deadline(std::chrono::seconds(10), [&] {
    // The check gives up after 300 ms, within the 10-second deadline that bounds the whole test.
    // release_check() then lets the held handler finish.
    auto checked = Updater(options()).check(std::chrono::milliseconds(300));
    release_check();
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().detail.starts_with("checking for updates failed: ")) << checked.error().detail;
  });
}

TEST_F(UpdaterTest, DownloadReportsProgressAndKeepsOnlyAVerifiedPackage) {
  // The same download with an announced length and without one; only Started's content_length
  // differs.
  for (bool chunked : {false, true}) {
    chunked_ = chunked;
    offer("0.4.0", "/packages/launcher", kPackage);
    Updater updater(options());
    auto offered = updater.check();
    ASSERT_TRUE(offered && offered.value());
    Recorded r;
    auto done = updater.download(offered.value()->rid, recorder(r));
    ASSERT_TRUE(done) << done.error().detail;
    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events.front().kind, DownloadEvent::Kind::Started);
    // A chunked answer announces no length, so Started carries nullopt; otherwise it carries
    // 200028.
    EXPECT_EQ(r.events.front().content_length, chunked ? std::nullopt : std::optional<std::uint64_t>(kPackage.size()));
    EXPECT_EQ(r.events.back().kind, DownloadEvent::Kind::Finished);
    for (std::size_t i = 1; i + 1 < r.events.size(); ++i) {
      EXPECT_EQ(r.events[i].kind, DownloadEvent::Kind::Progress);
      EXPECT_GT(r.events[i].chunk_length, 0u);
    }
    EXPECT_EQ(r.progress_total, kPackage.size());
    EXPECT_EQ(testing::read_file(updater.package_file()), kPackage);
    EXPECT_EQ(testing::read_file(program_), "#!/bin/sh\necho old launcher\n");  // nothing installed yet
  }
}

// The package's size limit holds whether the server announces the length or not: an announced
// length above it is refused before a byte is taken, and a body that grows past it is cut off.
TEST_F(UpdaterTest, PackageAboveTheLimitIsRefused) {
  struct Case {
    const char* name;
    bool chunked;
    std::uint64_t limit;
    bool accepted;
  };
  // At the limit the package is taken. At 200027, one byte under its size, it is refused whether
  // the length is announced or the body runs past the limit.
  const Case cases[] = {
      {"length announced, at the limit", false, kPackage.size(), true},
      {"length announced, one byte over", false, kPackage.size() - 1, false},
      {"no length announced, at the limit", true, kPackage.size(), true},
      {"no length announced, one byte over", true, kPackage.size() - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chunked_ = c.chunked;
    offer("0.4.0", "/packages/launcher", kPackage);
    auto o = options();
    // The limit applies per Updater through its options.
    o.max_package_bytes = c.limit;
    Updater updater(o);
    auto offered = updater.check();
    ASSERT_TRUE(offered && offered.value());
    Recorded r;
    auto done = updater.download(offered.value()->rid, recorder(r));
    if (c.accepted) {
      ASSERT_TRUE(done) << done.error().detail;
      EXPECT_EQ(r.progress_total, kPackage.size());
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, UpdateFailure::Kind::TooLarge);
    EXPECT_EQ(done.error().detail, "the update package is too large");
    // A body cut off midway can have reported only bytes up to the limit.
    EXPECT_LE(r.progress_total, c.limit);
    // An announced length is refused before the page hears of a download at all.
    if (!c.chunked) {
      EXPECT_TRUE(r.events.empty());
    }
    // A refused package leaves neither the package file nor any other file in "updates".
    EXPECT_FALSE(testing::fs::exists(updater.package_file()));
    EXPECT_EQ(files_in(data_.path() / "updates"), std::vector<std::string>{});
  }
}

// However small the pieces, the page hears of the download a few times a second: a Progress at
// most every quarter second with every byte since the last, and the rest always just before
// Finished. The clock moves 7 ms at each reading, so the download's pace is the test's own.
TEST_F(UpdaterTest, ProgressComesAtAPaceThePageCanShow) {
  // 200028 bytes plus 4 MiB (4194304), 4394332 in all, signed as served so the download succeeds.
  served_ = kPackage + std::string(4 << 20, '\x44');
  offer("0.4.0", "/packages/launcher", served_);
  auto o = options();
  std::atomic<std::int64_t> now_ms{0};
  // Each reading of the clock advances it 7 ms, so time passes only as the updater reads it.
  o.clock = [&now_ms] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms += 7)); };
  Updater updater(o);
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered.value());
  std::vector<std::pair<DownloadEvent, std::int64_t>> seen;
  auto done =
      updater.download(offered.value()->rid, [&](const DownloadEvent& e) { seen.emplace_back(e, now_ms.load()); });
  ASSERT_TRUE(done) << done.error().detail;

  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().first.kind, DownloadEvent::Kind::Started);
  EXPECT_EQ(seen.back().first.kind, DownloadEvent::Kind::Finished);
  // The last Progress carries whatever came after the previous one, so it may follow it by less
  // than 250 ms.
  EXPECT_EQ(seen[seen.size() - 2].first.kind, DownloadEvent::Kind::Progress) << "the rest comes before Finished";
  std::uint64_t received = 0;
  std::int64_t last = seen.front().second;
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    const auto& [event, at] = seen[i];
    ASSERT_EQ(event.kind, DownloadEvent::Kind::Progress);
    EXPECT_GT(event.chunk_length, 0u);
    received += event.chunk_length;
    // Every Progress but the last comes at least 250 ms after the event before it; the first is
    // measured from Started.
    if (i + 2 < seen.size()) {
      EXPECT_GE(at - last, 250) << "event " << i;
    }
    last = at;
  }
  EXPECT_EQ(received, served_.size());
  // Pieces of at most 16 KiB: over 260 readings, about two seconds of the test's clock.
  const std::int64_t elapsed = seen.back().second - seen.front().second;
  EXPECT_GE(elapsed, 260 * 7);
  // Progress events are no more frequent than one per 250 ms plus the last: with 2100 ms elapsed,
  // at most 2100 / 250 + 1 = 9.
  EXPECT_LE(seen.size() - 2, static_cast<std::size_t>(elapsed / 250 + 1));
}

// Each case fails the download. Afterwards no package file exists, and install() of the same offer
// refuses as not downloaded.
TEST_F(UpdaterTest, DownloadRefusesWhatIsNotTheSignedPackage) {
  struct Case {
    const char* name;
    std::string url_path;
    std::string signed_bytes;
    std::string served;
    std::string error;
  };
  const Case cases[] = {
      {"changed package", "/packages/launcher", kPackage, kPackage + "!",
       "the update package failed its signature check: the signature does not match the data"},
      {"missing package", "/packages/missing", kPackage, kPackage, "the update download answered HTTP 404 Not Found"},
      {"redirect to plain http", "/to-plain", kPackage, kPackage,
       "the update package redirected to an address that is not HTTPS"},
      {"redirect to a file", "/to-file", kPackage, kPackage,
       "the update package redirected to an address that is not HTTPS"},
  };
  for (const auto& c : cases) {
    served_ = c.served;
    offer("0.4.0", c.url_path, c.signed_bytes);
    Updater updater(options());
    auto offered = updater.check();
    ASSERT_TRUE(offered && offered.value()) << c.name;
    Recorded r;
    auto done = updater.download(offered.value()->rid, recorder(r));
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().detail.starts_with(c.error)) << c.name << ": " << done.error().detail;
    EXPECT_FALSE(testing::fs::exists(updater.package_file())) << c.name;
    // Nothing can be installed from a failed download.
    auto installed = updater.install(offered.value()->rid);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().detail, "the update is not downloaded yet");
  }
  Updater updater(options());
  Recorded r;
  // A rid never handed out by check() is refused without any request.
  auto unknown = updater.download(99, recorder(r));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().detail, "no update with id 99 was offered");
}

// The endpoint's offer must be what the signature's trusted comment names: an old build signed for
// real cannot come back as a new version, nor a build for another system.
TEST_F(UpdaterTest, OfferIsBoundToTheSignedVersionAndTarget) {
  struct Case {
    const char* name;
    std::string offered;
    std::string signature;
    std::string error;  // empty: installed
  };
  // A genuine release signature for 0.3.1, older than the running 0.3.2.
  const auto old_build = signer_->sign_release(kPackage, "0.3.1");
  auto swapped_comment = old_build;
  // "pelmoran-launcher 0.3.1" is 23 characters and is replaced by text of the same length. The
  // text still parses, but the global signature no longer covers it.
  swapped_comment.replace(swapped_comment.find("pelmoran-launcher 0.3.1"), 23, "pelmoran-launcher 0.4.0");
  testing::MinisignTool stranger;
  const std::string refused = "the update's signature does not fit the offer: ";
  const Case cases[] = {
      {"signed as offered", "0.4.0", signer_->sign_release(kPackage, "0.4.0"), ""},
      {"an old build offered as a new version", "99.0.0", old_build, refused + "offered as 99.0.0, signed as 0.3.1"},
      {"the running build offered as a new version", "0.4.0", signer_->sign_release(kPackage, "0.3.2"),
       refused + "offered as 0.4.0, signed as 0.3.2"},
      {"a build for another system", "0.4.0", signer_->sign_release(kPackage, "0.4.0", "windows-x86_64"),
       refused + "signed for windows-x86_64, this launcher is linux-x86_64"},
      {"a comment that names no release", "0.4.0", signer_->sign(kPackage),
       refused + "the signed comment names no launcher release"},
      {"a comment changed after signing", "0.4.0", swapped_comment,
       refused + "the trusted comment's signature does not match"},
      {"another key", "0.4.0", stranger.sign_release(kPackage, "0.4.0"), refused + "signed with another key"},
  };
  for (const auto& c : cases) {
    // The program is rewritten before each case, since the accepted case installs over it.
    testing::write_file(program_, "#!/bin/sh\necho old launcher\n");
    answer_status_ = 200;
    answer_ = json{{"version", c.offered}, {"url", server_.origin() + "/packages/launcher"}, {"signature", c.signature}}
                  .dump();
    Updater updater(options());
    auto offered = updater.check();
    // Every refused case fails at the check, before a download, and the program stays as it was.
    if (!c.error.empty()) {
      ASSERT_FALSE(offered) << c.name;
      EXPECT_TRUE(offered.error().detail.starts_with(c.error)) << c.name << ": " << offered.error().detail;
      EXPECT_EQ(testing::read_file(program_), "#!/bin/sh\necho old launcher\n") << c.name;
      continue;
    }
    ASSERT_TRUE(offered && offered.value()) << c.name << ": " << (offered ? "no offer" : offered.error().detail);
    Recorded r;
    auto done = updater.download(offered.value()->rid, recorder(r));
    ASSERT_TRUE(done) << c.name << ": " << done.error().detail;
    auto installed = updater.install(offered.value()->rid);
    ASSERT_TRUE(installed) << c.name << ": " << installed.error().detail;
    EXPECT_EQ(testing::read_file(program_), kPackage) << c.name;
  }
  // A genuine old build offered as what it is: no update at all.
  answer_ =
      json{{"version", "0.3.1"}, {"url", server_.origin() + "/packages/launcher"}, {"signature", old_build}}.dump();
  // A real 0.3.1 release offered as 0.3.1 is not newer than 0.3.2, so the check reports no offer
  // instead of an error.
  auto offered = Updater(options()).check();
  ASSERT_TRUE(offered) << offered.error().detail;
  EXPECT_FALSE(offered.value().has_value());
}

// Only the prehashed form that the release script makes is accepted; the form is not the
// download's to choose. Its algorithm bytes are signed by nothing: a genuine prehashed release
// signature relabelled as legacy vouches, in that form, for a "package" that is the real one's
// 64-byte BLAKE2b-512 digest. That, and a package really signed in the legacy form, are refused
// at the check: nothing is fetched or written and the program stays as it was.
TEST_F(UpdaterTest, OnlyThePrehashedSignatureFormIsAccepted) {
  const std::string old_program = testing::read_file(program_);
  const path legacy_release = data_.path() / "legacy-release";
  testing::write_file(legacy_release, kPackage);
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
  };
  const Case cases[] = {
      {"a prehashed release signature relabelled as legacy, the digest served",
       relabelled(signer_->sign_release(kPackage, "0.4.0"), 'd'), blake2b_512(kPackage)},
      {"a release signed in the legacy form",
       signer_->sign_release_file(legacy_release, "0.4.0", "linux-x86_64", /*legacy=*/true), kPackage},
  };
  // The cases array has already signed the file, so it is no longer needed.
  testing::fs::remove(legacy_release);
  for (const auto& c : cases) {
    served_ = c.served;
    // Reset for each case, so the zero checked below belongs to this case alone.
    package_requests_ = 0;
    answer_status_ = 200;
    answer_ =
        json{{"version", "0.4.0"}, {"url", server_.origin() + "/packages/launcher"}, {"signature", c.signature}}.dump();
    Updater updater(options());
    auto offered = updater.check();
    // What the launcher does with an offer: download it, then install it.
    if (offered && offered.value() && updater.download(offered.value()->rid, [](const DownloadEvent&) {})) {
      (void)updater.install(offered.value()->rid);
    }
    EXPECT_EQ(testing::read_file(program_), old_program) << c.name;
    // The mode 0751 set in SetUp is unchanged too, which a rewritten or replaced file might not
    // keep.
    EXPECT_EQ(testing::fs::status(program_).permissions(), static_cast<testing::fs::perms>(0751)) << c.name;
    EXPECT_EQ(files_in(program_.parent_path()), std::vector<std::string>{"pelmoran-launcher"}) << c.name;
    EXPECT_EQ(files_in(options().package_dir), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(package_requests_.load(), 0) << c.name;
    ASSERT_FALSE(offered) << c.name;
    // failure_text turns the failure kind into the text the player reads, while detail keeps the
    // technical account.
    EXPECT_EQ(failure_text(offered.error().kind), "подпись обновления не подходит") << c.name;
    EXPECT_EQ(offered.error().detail,
              "the update signature is not valid: a legacy minisign signature; only the prehashed form is accepted")
        << c.name;
  }
  // The release script's own signature of the same package is accepted, and installs it.
  offer("0.4.0", "/packages/launcher", kPackage);
  served_ = kPackage;
  Updater updater(options());
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered.value());
  ASSERT_TRUE(updater.download(offered.value()->rid, [](const DownloadEvent&) {}));
  ASSERT_TRUE(updater.install(offered.value()->rid));
  EXPECT_EQ(testing::read_file(program_), kPackage);
}

// A guard of the transfer that libcurl does not take (an older or differently built libcurl)
// refuses the request rather than making it without the guard, at the check and at the download.
TEST_F(UpdaterTest, TransferGuardThatCannotBeSetRefusesTheRequest) {
  std::atomic<int> refused{0};  // the option libcurl is made to refuse
  auto o = options();
  // The seam is asked about each option the updater sets, and answers CURLE_UNKNOWN_OPTION only
  // for the one stored in `refused`.
  o.http.option_seam = [&refused](int option) { return option == refused.load() ? CURLE_UNKNOWN_OPTION : CURLE_OK; };
  struct Case {
    const char* name;
    CURLoption option;
    bool at_check;
    std::string detail;  // its beginning
  };
  const Case cases[] = {
      {"the allowed protocols", CURLOPT_PROTOCOLS_STR, true,
       "checking for updates failed: libcurl refused the option PROTOCOLS_STR ("},
      {"TLS peer verification", CURLOPT_SSL_VERIFYPEER, true,
       "checking for updates failed: libcurl refused the option SSL_VERIFYPEER ("},
      {"the allowed redirect protocols", CURLOPT_REDIR_PROTOCOLS_STR, false,
       "downloading the update failed: libcurl refused the option REDIR_PROTOCOLS_STR ("},
      {"TLS host verification", CURLOPT_SSL_VERIFYHOST, false,
       "downloading the update failed: libcurl refused the option SSL_VERIFYHOST ("},
      {"the download's time limit", CURLOPT_TIMEOUT_MS, false,
       "downloading the update failed: libcurl refused the option TIMEOUT_MS ("},
  };
  offer("0.4.0", "/packages/launcher", kPackage);
  for (const auto& c : cases) {
    // No option is refused at first, so the check in the download cases goes through.
    refused = 0;
    package_requests_ = 0;
    Updater updater(o);
    // checks_ is read under mutex_ because the server's thread writes it.
    auto checks = [this] {
      std::lock_guard lock(mutex_);
      return checks_;
    };
    const int checks_before = checks();
    Result<void, UpdateFailure> failed;
    // Check cases refuse the option before the check. Download cases check with every option
    // allowed, then refuse one for the download.
    if (c.at_check) {
      refused = c.option;
      auto offered = updater.check();
      ASSERT_FALSE(offered) << c.name;
      EXPECT_EQ(checks(), checks_before) << c.name;  // nothing reached the server
      // err() wraps the check's failure as the Result<void, UpdateFailure> that both branches
      // share.
      failed = err(offered.error());
    } else {
      auto offered = updater.check();
      ASSERT_TRUE(offered && offered.value()) << c.name;
      refused = c.option;
      failed = updater.download(offered.value()->rid, [](const DownloadEvent&) {});
      // No package request was made, so the refused option stopped the transfer before it started.
      EXPECT_EQ(package_requests_.load(), 0) << c.name;
    }
    ASSERT_FALSE(failed) << c.name;
    EXPECT_TRUE(failed.error().detail.starts_with(c.detail)) << c.name << ": " << failed.error().detail;
    EXPECT_TRUE(failed.error().detail.ends_with("), the request was not sent"))
        << c.name << ": " << failed.error().detail;
    EXPECT_FALSE(testing::fs::exists(updater.package_file())) << c.name;
    EXPECT_EQ(testing::read_file(program_), "#!/bin/sh\necho old launcher\n") << c.name;
  }
}

// /hop answers with a redirect to the package on the same HTTPS server with a query added, and the
// whole package arrives.
TEST_F(UpdaterTest, DownloadFollowsHttpsRedirects) {
  offer("0.4.0", "/hop", kPackage);
  Updater updater(options());
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered.value());
  Recorded r;
  auto done = updater.download(offered.value()->rid, recorder(r));
  ASSERT_TRUE(done) << done.error().detail;
  EXPECT_EQ(r.progress_total, kPackage.size());
}

TEST_F(UpdaterTest, InstallReplacesTheProgramAndKeepsItsMode) {
  offer("0.4.0", "/packages/launcher", kPackage);
  Updater updater(options());
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered.value());
  Recorded r;
  ASSERT_TRUE(updater.download(offered.value()->rid, recorder(r)));
  // The old program's inode is kept to show below that install puts a new file in place.
  struct stat before {};
  ASSERT_EQ(::stat(program_.c_str(), &before), 0);

  auto installed = updater.install(offered.value()->rid);
  ASSERT_TRUE(installed) << installed.error().detail;
  struct stat after {};
  ASSERT_EQ(::stat(program_.c_str(), &after), 0);
  EXPECT_EQ(testing::read_file(program_), kPackage);
  // The permission bits, 0751 from SetUp, carry over to the new file.
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over, not rewritten in place
  EXPECT_FALSE(testing::fs::exists(updater.package_file()));
  std::vector<std::string> names;
  for (const auto& entry : testing::fs::directory_iterator(program_.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"pelmoran-launcher"});  // no temporary file left
}

// The package passed verification at download; it is changed on disk afterwards, and install has
// to check it again and refuse.
TEST_F(UpdaterTest, InstallChecksThePackageAgain) {
  offer("0.4.0", "/packages/launcher", kPackage);
  Updater updater(options());
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered.value());
  Recorded r;
  ASSERT_TRUE(updater.download(offered.value()->rid, recorder(r)));
  testing::write_file(updater.package_file(), kPackage + "appended on disk");
  auto installed = updater.install(offered.value()->rid);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().detail,
            "the update package failed its signature check: the signature does not match the data");
  EXPECT_EQ(testing::read_file(program_), "#!/bin/sh\necho old launcher\n");
}

// What the player reads for each way an update fails; the detail keeps the technical account.
TEST_F(UpdaterTest, FailuresTellThePlayerInShortRussian) {
  using Step = std::function<Result<void, UpdateFailure>(Updater&)>;
  // Fails only if the check fails, with the check's own error.
  auto check_only = [](Updater& u) -> Result<void, UpdateFailure> {
    auto checked = u.check(std::chrono::milliseconds(10'000));
    if (!checked) return err(std::move(checked).error());
    return {};
  };
  auto download = [](Updater& u) -> Result<void, UpdateFailure> {
    auto checked = u.check(std::chrono::milliseconds(10'000));
    if (!checked) return err(std::move(checked).error());
    // With nothing offered there is no rid to download, and this Internal failure makes the case
    // fail visibly.
    if (!checked.value()) return err(UpdateFailure{UpdateFailure::Kind::Internal, "nothing offered"});
    return u.download(checked.value()->rid, [](const DownloadEvent&) {});
  };
  struct Case {
    const char* name;
    std::function<void(UpdaterOptions&)> arrange;
    Step step;
    std::string text;
    std::string detail;  // its beginning
  };
  const Case cases[] = {
      {"nobody listens", [](UpdaterOptions& o) { o.endpoints = endpoint_at("https://127.0.0.1:1" + kEndpointPath); },
       check_only, "нет соединения с сервером обновлений", "checking for updates failed: "},
      {"the server's certificate is not trusted", [](UpdaterOptions& o) { o.http.ca_file.reset(); }, check_only,
       "нет соединения с сервером обновлений", "checking for updates failed: "},
      {"the endpoint answers 503", [this](UpdaterOptions&) { answer_status_ = 503; }, check_only,
       "сервер обновлений ответил ошибкой", "the update endpoint answered HTTP 503"},
      {"the endpoint answers no JSON",
       [this](UpdaterOptions&) {
         answer_status_ = 200;
         answer_ = "<html>";
       },
       check_only, "сервер обновлений прислал непонятный ответ", "the update endpoint's answer is not JSON"},
      {"a plain-http endpoint",
       [this](UpdaterOptions& o) {
         o.endpoints = endpoint_at("http://updates.test:" + std::to_string(server_.port()) + kEndpointPath);
       },
       check_only, "адрес сервера обновлений не защищён", "the update endpoint is not HTTPS"},
      {"an endpoint that redirects to plain http",
       [this](UpdaterOptions& o) { o.endpoints = endpoint_at(server_.origin() + "/to-plain"); }, check_only,
       "адрес сервера обновлений не защищён", "the update endpoint redirected to an address that is not HTTPS"},
      {"an endpoint that redirects to a file",
       [this](UpdaterOptions& o) { o.endpoints = endpoint_at(server_.origin() + "/to-file"); }, check_only,
       "адрес сервера обновлений не защищён", "the update endpoint redirected to an address that is not HTTPS"},
      {"an old build offered as new",
       [this](UpdaterOptions&) {
         answer_status_ = 200;
         answer_ = json{{"version", "9.0.0"},
                        {"url", server_.origin() + "/packages/launcher"},
                        {"signature", signer_->sign_release(kPackage, "0.3.1")}}
                       .dump();
       },
       check_only, "подпись обновления не подходит", "the update's signature does not fit the offer: "},
      {"a broken key in this build", [](UpdaterOptions& o) { o.pubkey = "bm90IGEga2V5"; }, check_only,
       "обновления в этой сборке не настроены", "the updater's public key is not valid"},
      {"the package is missing", [this](UpdaterOptions&) { offer("0.4.0", "/packages/missing", kPackage); }, download,
       "не удалось скачать обновление", "the update download answered HTTP 404"},
      {"the package was changed",
       [this](UpdaterOptions&) {
         offer("0.4.0", "/packages/launcher", kPackage);
         served_ = kPackage + "!";
       },
       download, "подпись обновления не подходит", "the update package failed its signature check"},
      {"an update never offered", [](UpdaterOptions&) {},
       [](Updater& u) { return u.download(5, [](const DownloadEvent&) {}); },
       "обновление не найдено, проверьте ещё раз", "no update with id 5 was offered"},
  };
  // Each case starts from no offer and the genuine package, then arrange() changes the options or
  // the fixture.
  for (const auto& c : cases) {
    answer_status_ = 204;
    answer_.clear();
    served_ = kPackage;
    auto o = options();
    c.arrange(o);
    Updater updater(o);
    auto failed = c.step(updater);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failure_text(failed.error().kind), c.text) << c.name;
    EXPECT_TRUE(failed.error().detail.starts_with(c.detail)) << c.name << ": " << failed.error().detail;
  }
}

// Where the program is not the player's to replace (a system-wide install: root's file in root's
// folder; a file the player may not write), or the build leaves updates to the system, the check
// says so and asks nothing: nothing is offered, so nothing is downloaded, at every check again.
TEST_F(UpdaterTest, ProgramNotThePlayersToReplaceIsNeitherCheckedNorDownloaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: acts as the player on a file of root's";
  // An unprivileged uid distinct from root; ActingAs switches to it around each check.
  constexpr uid_t kPlayer = 4545;
  struct Case {
    const char* name;
    uid_t owner;  // of the folder and the file
    unsigned file_mode;
    bool system_managed;
    std::string detail;  // its beginning
  };
  const Case cases[] = {
      {"root's program in root's folder", 0, 0755, false,
       "the launcher's program is not this user's to replace: cannot replace "},
      {"a program the player may not write, in the player's folder", kPlayer, 0555, false,
       "the launcher's program is not this user's to replace: "},
      {"the player's own program, in a build without self-update", kPlayer, 0755, true,
       "this build leaves updates to the system's packages"},
  };
  offer("0.4.0", "/packages/launcher", kPackage);
  ::chmod(data_.path().c_str(), 0755);
  // The data folder was set to 0755 just above because mkdtemp creates it as 0700, which would
  // keep the player out of every case folder.
  for (const auto& c : cases) {
    const path folder = data_.path() / c.name;
    const path program = folder / "pelmoran-launcher";
    testing::fs::create_directories(folder);
    testing::write_file(program, "#!/bin/sh\necho old launcher\n");
    // The folder and the file both belong to the case's owner, root or the player.
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chown(program.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(program.c_str(), c.file_mode), 0);
    auto o = options();
    o.program = program;
    o.system_managed = c.system_managed;
    Updater updater(o);
    // Two checks on the same Updater: the refusal comes again each time instead of being
    // remembered as settled.
    for (int check = 0; check < 2; ++check) {
      std::optional<Result<std::optional<UpdateOffer>, UpdateFailure>> checked;
      {
        // The check runs as the player only inside this scope; the assertions after it run as root
        // again.
        ports::testing::ActingAs player(kPlayer);
        ASSERT_TRUE(player.acting());
        checked = updater.check(std::chrono::milliseconds(10'000));
      }
      ASSERT_FALSE(*checked) << c.name;
      EXPECT_EQ(failure_text(checked->error().kind), "лаунчер установлен системой, обновления приходят с её пакетами")
          << c.name;
      EXPECT_TRUE(checked->error().detail.starts_with(c.detail)) << c.name << ": " << checked->error().detail;
    }
    std::lock_guard lock(mutex_);
    // The endpoint was never asked and no package was requested: the check stops before any
    // network use.
    EXPECT_EQ(checks_, 0) << c.name << ": the endpoint was asked";
    EXPECT_EQ(package_requests_, 0) << c.name;
    EXPECT_EQ(testing::read_file(program), "#!/bin/sh\necho old launcher\n") << c.name;
  }
}

// Install before the download, then a program file that went away after the download.
TEST_F(UpdaterTest, InstallTellsWhatIsMissing) {
  served_ = kPackage;
  offer("0.4.0", "/packages/launcher", kPackage);
  auto o = options();
  o.program = data_.path() / "gone" / "pelmoran-launcher";
  testing::fs::create_directories(o.program.parent_path());
  testing::write_file(o.program, "#!/bin/sh\necho old launcher\n");
  Updater updater(o);
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered.value());
  // install() before download() is refused with the text for an update not downloaded yet.
  auto early = updater.install(offered.value()->rid);
  ASSERT_FALSE(early);
  EXPECT_EQ(failure_text(early.error().kind), "обновление ещё не скачано");
  ASSERT_TRUE(updater.download(offered.value()->rid, [](const DownloadEvent&) {}));
  // Removing the folder after the download leaves install with no program to replace.
  testing::fs::remove_all(o.program.parent_path());
  auto replaced = updater.install(offered.value()->rid);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(failure_text(replaced.error().kind), "не удалось заменить файл лаунчера");
  EXPECT_TRUE(replaced.error().detail.starts_with("cannot install the update: ")) << replaced.error().detail;
}

// Development builds get their updates from the local platform over plain http; only a loopback
// address may be asked that way, and only when the build allows it: straight, not through a proxy
// from the environment, and without following a redirect.
TEST_F(UpdaterTest, PlainHttpOnlyToLoopbackWhenAllowed) {
  // A plain HTTP server, unlike the fixture's TLS one, standing for the local development
  // platform.
  httplib::Server plain;
  int asked = 0;
  // Captured by reference and read when the endpoint answers, so each case sets it before its
  // check.
  std::string package_url;
  plain.Get("/v1/launcher/update/linux-x86_64/0.3.2", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(
        json{{"version", "0.4.0"}, {"url", package_url}, {"signature", signer_->sign_release(kPackage, "0.4.0")}}
            .dump(),
        "application/json");
  });
  plain.Get("/packages/launcher", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kPackage, "application/octet-stream");
  });
  plain.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/packages/launcher"); });
  // Binding on loopback with a port picked by the OS; listen_after_bind then serves it on
  // `serving`.
  const int port = plain.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { plain.listen_after_bind(); });
  // The destructor stops and joins the server even when an ASSERT returns from the test early.
  struct Stop {
    httplib::Server& server;
    std::thread& thread;
    ~Stop() {
      server.stop();
      thread.join();
    }
  } stop{plain, serving};
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  // Nothing listens there: a request that took the proxy would fail.
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  // Declared after Stop, so it is destroyed first and the proxy variable is cleared before the
  // server stops.
  struct Unset {
    ~Unset() { ::unsetenv("http_proxy"); }
  } unset;

  struct Case {
    const char* name;
    PlainHttp plain_http;
    std::string package_url;
    std::optional<UpdateFailure::Kind> refused;
    bool at_download;
    int asks;  // checks that reached the server
  };
  // Allowed and all on loopback installs. Refused plain http fails as Insecure without asking. A
  // package url off loopback fails at the check as BadAnswer. A redirecting package url fails at
  // the download.
  const Case cases[] = {
      {"allowed, all on loopback", PlainHttp::Loopback, origin + "/packages/launcher", std::nullopt, false, 1},
      {"not allowed", PlainHttp::Refused, origin + "/packages/launcher", UpdateFailure::Kind::Insecure, false, 0},
      {"allowed, but the package lies elsewhere", PlainHttp::Loopback, "http://updates.test/packages/launcher",
       UpdateFailure::Kind::BadAnswer, false, 1},
      {"allowed, but the package redirects", PlainHttp::Loopback, origin + "/hop", UpdateFailure::Kind::Download, true,
       1},
  };
  for (const auto& c : cases) {
    testing::write_file(program_, "#!/bin/sh\necho old launcher\n");
    asked = 0;
    package_url = c.package_url;
    auto o = options();
    o.endpoints = endpoint_at(origin + kEndpointPath);
    o.plain_http = c.plain_http;
    Updater updater(o);
    auto offered = updater.check();
    // Counts endpoint requests; the refused case never reaches the server.
    EXPECT_EQ(asked, c.asks) << c.name;
    if (c.refused && !c.at_download) {
      ASSERT_FALSE(offered) << c.name;
      EXPECT_EQ(offered.error().kind, *c.refused) << c.name << ": " << offered.error().detail;
      continue;
    }
    ASSERT_TRUE(offered && offered.value()) << c.name << ": " << (offered ? "no offer" : offered.error().detail);
    auto done = updater.download(offered.value()->rid, [](const DownloadEvent&) {});
    if (c.refused) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error().kind, *c.refused) << c.name << ": " << done.error().detail;
      EXPECT_EQ(testing::read_file(program_), "#!/bin/sh\necho old launcher\n") << c.name;
      continue;
    }
    ASSERT_TRUE(done) << c.name << ": " << done.error().detail;
    ASSERT_TRUE(updater.install(offered.value()->rid)) << c.name;
    EXPECT_EQ(testing::read_file(program_), kPackage) << c.name;
  }
}

// Install writes the new program beside the old one while it checks the package: whatever fails,
// the old program stays whole and nothing is left beside it.
TEST_F(UpdaterTest, ReplaceFailureLeavesTheProgramAndNoTemporaryFile) {
  const path package = data_.path() / "package";
  const std::string signature = signer_->sign_release(kPackage, "0.4.0");
  // A fresh verifier for each call, since one verifier takes the data of one package only.
  auto verifier = [&] {
    return MinisignVerifier::begin(*parse_configured_key(signer_->configured_key()),
                                   *parse_minisign_signature(signature))
        .value();
  };
  struct Case {
    const char* name;
    std::string package;
    std::uint64_t max_bytes;
    path program;
    std::string detail;  // its beginning
  };
  // Each case fails another way: no program to read, a package not matching its signature, or a
  // limit one byte under the package size.
  const Case cases[] = {
      {"no program", kPackage, kMaxPackageBytes, data_.path() / "absent", "cannot install the update: cannot read "},
      {"a package that is not the signed one", kPackage + "!", kMaxPackageBytes, program_,
       "the update package failed its signature check: the signature does not match the data"},
      {"a package above the limit", kPackage, kPackage.size() - 1, program_, "the downloaded update is too large"},
  };
  for (const auto& c : cases) {
    testing::write_file(package, c.package);
    auto v = verifier();
    // replace_program is called directly, without an Updater, to reach failures that a download
    // would have caught earlier.
    auto replaced = replace_program(c.program, package, c.max_bytes, v);
    ASSERT_FALSE(replaced) << c.name;
    EXPECT_TRUE(replaced.error().detail.starts_with(c.detail)) << c.name << ": " << replaced.error().detail;
    EXPECT_EQ(testing::read_file(program_), "#!/bin/sh\necho old launcher\n") << c.name;
    std::size_t entries = 0;
    // One entry, the program itself: no temporary file stays beside it.
    for ([[maybe_unused]] const auto& entry : testing::fs::directory_iterator(program_.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u) << c.name;
  }
  // A read-only folder: the temporary file cannot be made (root ignores the mode, so only check
  // that whatever happens leaves a whole file).
  testing::write_file(package, kPackage);
  ::chmod(program_.parent_path().c_str(), 0555);
  // With the folder at 0555 the temporary file cannot be made, except as root, which ignores the
  // mode.
  auto v = verifier();
  auto replaced = replace_program(program_, package, kMaxPackageBytes, v);
  ::chmod(program_.parent_path().c_str(), 0755);
  const auto now = testing::read_file(program_);
  // Either outcome has to be a whole file: the new package if the replace succeeded, the old
  // script if it did not.
  EXPECT_TRUE(replaced ? now == kPackage : now == "#!/bin/sh\necho old launcher\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : testing::fs::directory_iterator(program_.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(UpdaterDownloadEvents, PayloadsAsThePageReadsThem) {
  using Kind = DownloadEvent::Kind;
  // Started gives contentLength, null when no length was announced, Progress gives chunkLength,
  // and Finished carries an empty object, all keyed by rid.
  EXPECT_EQ(download_event_payload(3, {Kind::Started, 1234, 0}),
            json::parse(R"({"rid":3,"event":"Started","data":{"contentLength":1234}})"));
  EXPECT_EQ(download_event_payload(3, {Kind::Started, std::nullopt, 0}),
            json::parse(R"({"rid":3,"event":"Started","data":{"contentLength":null}})"));
  EXPECT_EQ(download_event_payload(3, {Kind::Progress, std::nullopt, 65536}),
            json::parse(R"({"rid":3,"event":"Progress","data":{"chunkLength":65536}})"));
  EXPECT_EQ(download_event_payload(3, {Kind::Finished, std::nullopt, 0}),
            json::parse(R"({"rid":3,"event":"Finished","data":{}})"));
}

}  // namespace
}  // namespace pelmoran::updater

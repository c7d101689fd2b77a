/*
 * Runs the updater's steps in the order the page calls them. check asks each endpoint and keeps a
 * newer offer under a fresh rid. download streams that offer's package through PackageReceiver
 * into one file and its minisign check at once. install checks the kept file again while replacing
 * the program. offers_, downloaded_, working_ and next_rid_ are shared under mutex_, while network
 * and disk work runs outside it. A Work guard from begin_work lets one download, install or
 * clean-up touch the package file at a time, and install takes only the rid whose download last
 * succeeded.
 */
#include "updater/updater.h"

#include <algorithm>
#include <utility>

#include "core/http_client.h"
#include "ports/files.h"
#include "updater/allowed_addresses.h"
#include "updater/minisign.h"
#include "updater/package_file.h"
#include "updater/replace_file.h"
#include "updater/signed_release.h"

namespace pelmoran::updater {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;
using Kind = UpdateFailure::Kind;

Err<UpdateFailure> fail(Kind kind, std::string detail) { return err(UpdateFailure{kind, std::move(detail)}); }

// Collects an endpoint's answer up to kMaxAnswerBytes (64 KiB); past that it sets too_large and
// stops the transfer, and check drops the answer as BadAnswer before looking at its status or
// body.
class AnswerReceiver final : public core::HttpReceiver {
 public:
  // The status is kept even when the answer is refused; an announced Content-Length of 70000
  // exceeds 65536, so this returns false before any body arrives.
  bool on_response(long s, const core::HttpHeaders& headers) override {
    status = s;
    const auto length = core::content_length(headers);
    if (length && *length > kMaxAnswerBytes) too_large = true;
    return !too_large;
  }
  bool on_body(std::span<const char> piece) override {
    // The sum is tested before appending, so the body never grows past the cap; a piece that would
    // cross it stops the whole answer rather than being cut to fit.
    if (body.size() + piece.size() > kMaxAnswerBytes) {
      too_large = true;
      return false;
    }
    body.append(piece.data(), piece.size());
    return true;
  }
  long status = 0;
  std::string body;
  bool too_large = false;
};

// Streams the package into its file and its signature check as it arrives, holding the download
// to its pace and to the largest package, and telling the page of it a few times a second.
class PackageReceiver final : public core::HttpReceiver {
 public:
  // started_ and reported_at_ both come from the clock at construction, so the pace counts from
  // the receiver's creation and the first Progress comes at least kProgressInterval later.
  PackageReceiver(const DownloadSink& sink, ports::FileReplacement& file, MinisignVerifier& verifier,
                  const UpdaterOptions& options)
      : sink_(sink),
        file_(file),
        verifier_(verifier),
        pace_(options.pace),
        limit_(options.max_package_bytes),
        clock_(options.clock),
        started_(now()),
        reported_at_(started_) {}
  // A status other than 200 fails as Download and an announced length over the limit as TooLarge,
  // both before any byte is written and without a Started event.
  bool on_response(long status, const core::HttpHeaders& headers) override {
    if (status != 200) {
      failure = UpdateFailure{Kind::Download, "the update download answered " + core::http_status_text(status)};
      return false;
    }
    const auto length = core::content_length(headers);
    if (length && *length > limit_) {
      failure = UpdateFailure{Kind::TooLarge, "the update package is too large"};
      return false;
    }
    sink_(DownloadEvent{DownloadEvent::Kind::Started, length, 0});
    return true;
  }
  bool on_body(std::span<const char> piece) override {
    // Written as a subtraction so it cannot overflow; every addition to received_ passes this test
    // first, so limit_ - received_ never wraps. With limit 100 and 90 received, a piece of 11
    // bytes fails even without an announced length.
    if (piece.size() > limit_ - received_) {
      failure = UpdateFailure{Kind::TooLarge, "the update package is too large"};
      return false;
    }
    if (auto written = file_.write({piece.data(), piece.size()}); !written) {
      failure = UpdateFailure{Kind::Disk, "cannot keep the update package: " + written.error().text()};
      return false;
    }
    verifier_.update(piece);
    received_ += piece.size();
    unreported_ += piece.size();
    const auto at = now();
    if (at - reported_at_ >= kProgressInterval) {
      reported_at_ = at;
      report();
    }
    // Tested only when a piece arrives, once the window has passed: the average since the start
    // must reach the minimum rate. With the defaults at 90000 ms elapsed, 65536 × 90000 / 1000 =
    // 5898240 bytes are needed; fewer fail the download.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(at - started_);
    if (elapsed > pace_.window &&
        received_ < pace_.min_bytes_per_second * static_cast<std::uint64_t>(elapsed.count()) / 1000) {
      failure = UpdateFailure{Kind::Download, "the update download is too slow: " + std::to_string(received_) +
                                                  " bytes in " + std::to_string(elapsed.count() / 1000) + " s"};
      return false;
    }
    return true;
  }
  // The bytes received since the last Progress, if any: the last one comes before Finished.
  void report() {
    // Nothing is sent for zero bytes; once every piece is in and this has run, the chunk lengths
    // sent add up to the bytes received.
    if (unreported_ == 0) return;
    sink_(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, unreported_});
    unreported_ = 0;
  }
  // Set by a callback just before it returns false; fetch_package reads it before the client's own
  // error, so the receiver's reason is the one reported.
  std::optional<UpdateFailure> failure;

 private:
  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }

  const DownloadSink& sink_;
  ports::FileReplacement& file_;
  MinisignVerifier& verifier_;
  DownloadPace pace_;
  std::uint64_t limit_;
  const std::function<Clock::time_point()>& clock_;
  Clock::time_point started_;
  Clock::time_point reported_at_;
  std::uint64_t received_ = 0;
  std::uint64_t unreported_ = 0;
};

// The longest a download may take at its slowest accepted pace.
std::chrono::milliseconds download_bound(const UpdaterOptions& options) {
  const auto rate = std::max<std::uint64_t>(options.pace.min_bytes_per_second, 1);
  // The rate is clamped to 1 against a zero minimum. With the defaults, 536870912 / 65536 = 8192
  // s, so the bound is 60000 + 8192000 = 8252000 ms, about 2 h 17 min.
  return options.pace.window + std::chrono::milliseconds(options.max_package_bytes / rate * 1000);
}

Err<UpdateFailure> not_replaceable(const NotReplaceable& why) {
  using Why = NotReplaceable::Why;
  const Kind kind = why.why == Why::FolderClosed ? Kind::ReadOnly
                    : why.why == Why::FileHeld   ? Kind::Held
                    : why.why == Why::NotUsers   ? Kind::SystemManaged
                                                 : Kind::Replace;
  return fail(kind, "the launcher cannot replace its program file: " + why.reason);
}

// What the signature vouches for, held against the offer before anything is fetched.
Result<void, UpdateFailure> check_offer(const UpdaterOptions& options, const Release& release) {
  // The key is parsed first, so a bad configured key is reported as Setup, the build's fault,
  // before the offer's signature is blamed.
  auto key = parse_configured_key(options.pubkey);
  if (!key) return fail(Kind::Setup, "the updater's public key is not valid: " + key.error().text());
  auto signature = parse_minisign_signature(release.signature);
  if (!signature) return fail(Kind::Signature, "the update signature is not valid: " + signature.error().text());
  const auto running = parse_version(options.current_version);
  if (!running) return fail(Kind::Setup, "the launcher's own version is not a semantic version");
  // bind_offer receives the target and arch joined by a hyphen, the offer's version text and the
  // running version; whatever it refuses is reported as Signature.
  auto bound = bind_offer(*key, *signature, release.version_text, options.target + "-" + options.arch, *running);
  if (!bound) return fail(Kind::Signature, "the update's signature does not fit the offer: " + bound.error().text());
  return {};
}

// The signature check of a package of this release, ready to take its bytes: the offer is held
// against the signature again first.
Result<MinisignVerifier, UpdateFailure> package_verifier(const UpdaterOptions& options, const Release& release) {
  if (auto offer = check_offer(options, release); !offer) return err(std::move(offer).error());
  auto verifier =
      MinisignVerifier::begin(*parse_configured_key(options.pubkey), *parse_minisign_signature(release.signature));
  if (!verifier) {
    return fail(Kind::Signature, "the update package failed its signature check: " + verifier.error().text());
  }
  return std::move(verifier).value();
}

}  // namespace

// Started carries contentLength, or null when the server gave none; Finished and any other kind
// reach the last return with an empty data object. A Progress of 4096 bytes for rid 7 gives
// {"rid":7,"event":"Progress","data":{"chunkLength":4096}}.
json download_event_payload(std::uint64_t rid, const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::Started: {
      json data = json::object();
      data["contentLength"] = event.content_length ? json(*event.content_length) : json(nullptr);
      return {{"rid", rid}, {"event", "Started"}, {"data", std::move(data)}};
    }
    case DownloadEvent::Kind::Progress:
      return {{"rid", rid}, {"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::Finished: break;
  }
  return {{"rid", rid}, {"event", "Finished"}, {"data", json::object()}};
}

Updater::Updater(UpdaterOptions options)
    : options_(std::move(options)), https_(core::HttpClient::create(with_allowed_schemes(options_.http))) {
  if (options_.plain_http == PlainHttp::Loopback) loopback_ = core::HttpClient::create(for_loopback(options_.http));
}

Result<core::HttpClient*, UpdateFailure> Updater::client_for(const std::string& url) {
  // The HTTPS client serves any address is_allowed_address accepts by default, and every address
  // when there is no loopback client; only otherwise does a plain loopback address go to
  // loopback_.
  auto& client = is_allowed_address(url) || !loopback_ ? https_ : *loopback_;
  if (!client) return fail(Kind::Setup, "the updater cannot make requests: " + client.error().text());
  return client.value().get();
}

// The build's own version and key are checked before system_managed, so a broken build reports
// Setup rather than SystemManaged, and nothing is fetched until the program is known to be
// replaceable.
Result<std::optional<UpdateOffer>, UpdateFailure> Updater::check(std::optional<std::chrono::milliseconds> timeout) {
  const auto current = parse_version(options_.current_version);
  if (!current) return fail(Kind::Setup, "the launcher's own version is not a semantic version");
  if (auto key = parse_configured_key(options_.pubkey); !key) {
    return fail(Kind::Setup, "the updater's public key is not valid: " + key.error().text());
  }
  if (options_.system_managed) return fail(Kind::SystemManaged, "this build leaves updates to the system's packages");
  // Nothing is asked, nor downloaded, for a program that could not be replaced: a system install.
  // A program not found is left to the download, which says so.
  if (auto replaceable = check_replaceable(options_.program);
      !replaceable && replaceable.error().why != NotReplaceable::Why::Missing) {
    const auto why = replaceable.error().why;
    // A closed folder or a program that is not the user's means the system installed it, so this
    // reports SystemManaged; a held file or any other reason goes through not_replaceable as Held
    // or Replace.
    if (why == NotReplaceable::Why::FolderClosed || why == NotReplaceable::Why::NotUsers) {
      return fail(Kind::SystemManaged,
                  "the launcher's program is not this user's to replace: " + replaceable.error().reason);
    }
    return not_replaceable(replaceable.error());
  }
  clean_up(false);
  const auto endpoints = options_.endpoints ? options_.endpoints() : std::vector<std::string>();
  if (endpoints.empty()) return fail(Kind::Setup, "no update endpoint is configured");

  const auto deadline = Clock::now() + timeout.value_or(kDefaultCheckTimeout);
  // Every pass of the loop either records its failure here or returns, so the error returned at
  // the end is the last endpoint's.
  UpdateFailure failure;
  for (const auto& endpoint : endpoints) {
    const auto url = fill_endpoint(endpoint, {options_.target, options_.arch, options_.current_version});
    if (!is_allowed_address(url, options_.plain_http)) {
      failure = {Kind::Insecure, "the update endpoint is not HTTPS"};
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      failure = {Kind::Unreachable, "checking for updates timed out"};
      break;
    }
    auto client = client_for(url);
    if (!client) return err(std::move(client).error());
    AnswerReceiver answer;
    auto got = client.value()->get(url, std::nullopt, answer, left);
    if (!got) {
      failure = got.error().scheme_refused
                    ? UpdateFailure{Kind::Insecure, "the update endpoint redirected to an address that is not HTTPS"}
                    : UpdateFailure{Kind::Unreachable, "checking for updates failed: " + got.error().message};
      continue;
    }
    if (answer.too_large) {
      failure = {Kind::BadAnswer, "the update endpoint's answer is too large"};
      continue;
    }
    auto release = parse_endpoint_answer(answer.status, answer.body, options_.plain_http);
    if (!release) {
      // A 200 or 204 that did not parse means the answer itself is wrong (BadAnswer); any other
      // status is the server's error.
      const bool status_ok = answer.status == 200 || answer.status == 204;
      failure = {status_ok ? Kind::BadAnswer : Kind::ServerError, release.error().text()};
      continue;
    }
    // No release, or one not above the running version, is no update: running 1.2.0 and offered
    // 1.2.0 compare equal, so nothing is offered and a kept package is removed, as it will not be
    // installed.
    if (!release.value() || compare_versions(release.value()->version, *current) <= 0) {
      clean_up(true);
      return std::optional<UpdateOffer>();
    }
    // An offer the signature does not vouch for is an error, not "no update": the endpoint lies.
    if (auto bound = check_offer(options_, *release.value()); !bound) return err(std::move(bound).error());
    std::lock_guard lock(mutex_);
    const auto rid = ++next_rid_;
    UpdateOffer offer{rid, release.value()->version_text};
    offers_.emplace(rid, std::move(*release.value()));
    return std::optional<UpdateOffer>(std::move(offer));
  }
  return err(std::move(failure));
}

void Updater::clean_up(bool nothing_newer) {
  auto work = begin_work();
  if (!work) return;  // a download or install runs: its files are in use
  remove_leftovers(package_file(), options_.program);
  {
    std::lock_guard lock(mutex_);
    // Kept for install only within this run: a package of an earlier run, or one whose release
    // the endpoint no longer offers, is never installed.
    if (downloaded_ && !nothing_newer) return;
    downloaded_.reset();
  }
  // With no package folder, package_file() would be a bare relative name, so nothing is removed; a
  // failed removal is ignored.
  if (!options_.package_dir.empty()) (void)ports::remove_file(package_file());
}

Result<Release, UpdateFailure> Updater::offer(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return fail(Kind::NotOffered, "no update with id " + std::to_string(rid) + " was offered");
  return it->second;
}

Updater::Work::~Work() {
  if (!updater_) return;
  std::lock_guard lock(updater_->mutex_);
  updater_->working_ = false;
}

std::optional<Updater::Work> Updater::begin_work() {
  std::lock_guard lock(mutex_);
  if (working_) return std::nullopt;
  working_ = true;
  return std::optional<Work>(std::in_place, *this);
}

// Cheap refusals come first: an unknown rid is NotOffered and a running download or install is
// Busy before any signature or file is touched.
Result<void, UpdateFailure> Updater::download(std::uint64_t rid, const DownloadSink& sink) {
  auto release = offer(rid);
  if (!release) return err(std::move(release).error());
  auto work = begin_work();
  if (!work) return fail(Kind::Busy, "another update download or install is running");

  // A signature that cannot be read or does not fit the offer fails before anything is fetched.
  auto verifier = package_verifier(options_, *release);
  if (!verifier) return err(std::move(verifier).error());
  if (!is_allowed_address(release->url, options_.plain_http)) {
    return fail(Kind::Insecure, "the update package address is not HTTPS");
  }
  // A program the player may not replace is not downloaded at all, at every check again.
  if (auto replaceable = check_replaceable(options_.program); !replaceable) return not_replaceable(replaceable.error());
  if (options_.package_dir.empty()) return fail(Kind::Disk, "no folder for the update package");
  {
    std::lock_guard lock(mutex_);
    downloaded_.reset();  // one package file: the previous one is replaced
  }
  std::error_code ec;
  std::filesystem::create_directories(options_.package_dir, ec);
  if (ec) return fail(Kind::Disk, "cannot create the update folder: " + ec.message());
  if (auto fetched = fetch_package(*release, verifier.value(), sink); !fetched) return fetched;
  std::lock_guard lock(mutex_);
  // downloaded_ names this rid only after fetch_package has verified and committed the file; a
  // failed download leaves it empty, as reset above.
  downloaded_ = rid;
  return {};
}

// The file is committed only after the transfer completes and the signature holds; any earlier
// return drops the replacement, removing what it wrote.
Result<void, UpdateFailure> Updater::fetch_package(const Release& release, MinisignVerifier& verifier,
                                                   const DownloadSink& sink) {
  // Private to this user until install reads it back; a dropped replacement removes what it wrote.
  auto file = ports::FileReplacement::begin(package_file(), ports::ReplaceOptions{.mode = 0600, .exact_mode = true});
  if (!file) return fail(Kind::Disk, "cannot keep the update package: " + file.error().text());
  auto client = client_for(release.url);
  if (!client) return err(std::move(client).error());

  PackageReceiver package(sink, file.value(), verifier, options_);
  auto got = client.value()->get(release.url, std::nullopt, package, download_bound(options_));
  if (package.failure) return err(std::move(*package.failure));
  if (!got && got.error().scheme_refused) {
    return fail(Kind::Insecure, "the update package redirected to an address that is not HTTPS");
  }
  if (!got) return fail(Kind::Download, "downloading the update failed: " + got.error().message);
  if (got.value() != core::HttpEnd::Complete) return fail(Kind::Download, "downloading the update stopped");
  package.report();
  // Finished comes after the last Progress but before the signature verdict, so the page may see
  // Finished and still get a Signature failure.
  sink(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

  if (auto checked = verifier.finish(); !checked) {
    return fail(Kind::Signature, "the update package failed its signature check: " + checked.error().text());
  }
  if (auto kept = file.value().commit(); !kept) {
    return fail(Kind::Disk, "cannot keep the update package: " + kept.error().text());
  }
  return {};
}

// The rid must be the one whose package is kept: installing rid 3 after downloading rid 2 fails as
// NotDownloaded.
Result<void, UpdateFailure> Updater::install(std::uint64_t rid) {
  auto release = offer(rid);
  if (!release) return err(std::move(release).error());
  auto work = begin_work();
  if (!work) return fail(Kind::Busy, "another update download or install is running");
  {
    std::lock_guard lock(mutex_);
    if (downloaded_ != rid) return fail(Kind::NotDownloaded, "the update is not downloaded yet");
  }
  // Checked again as it is copied: the file sat on disk meanwhile.
  auto verifier = package_verifier(options_, *release);
  if (!verifier) return err(std::move(verifier).error());
  auto replaced = replace_program(options_.program, package_file(), options_.max_package_bytes, verifier.value());
  // On failure the package file and downloaded_ are left as they are, so install can be called
  // again for the same rid.
  if (!replaced) return replaced;
  (void)ports::remove_file(package_file());
  std::lock_guard lock(mutex_);
  downloaded_.reset();
  return {};
}

}  // namespace pelmoran::updater

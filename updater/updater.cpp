#include "updater/updater.h"

#include "core/http_client.h"
#include "updater/allowed_addresses.h"
#include "updater/minisign.h"
#include "updater/replace_file.h"
#include "updater/signed_release.h"

namespace pelmoran::updater {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;
using Kind = UpdateFailure::Kind;

Err<UpdateFailure> fail(Kind kind, std::string detail) { return err(UpdateFailure{kind, std::move(detail)}); }

class AnswerReceiver final : public core::HttpReceiver {
 public:
  bool on_response(long s, const core::HttpHeaders& headers) override {
    status = s;
    const auto length = core::content_length(headers);
    if (length && *length > kMaxAnswerBytes) too_large = true;
    return !too_large;
  }
  bool on_body(std::span<const char> piece) override {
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

class PackageReceiver final : public core::HttpReceiver {
 public:
  explicit PackageReceiver(const DownloadSink& sink) : sink_(sink) {}
  bool on_response(long status, const core::HttpHeaders& headers) override {
    if (status != 200) {
      failure = UpdateFailure{Kind::Download, "the update download answered " + core::http_status_text(status)};
      return false;
    }
    const auto length = core::content_length(headers);
    if (length && *length > kMaxPackageBytes) {
      failure = UpdateFailure{Kind::TooLarge, "the update package is too large"};
      return false;
    }
    if (length) bytes.reserve(static_cast<std::size_t>(*length));
    sink_(DownloadEvent{DownloadEvent::Kind::Started, length, 0});
    return true;
  }
  bool on_body(std::span<const char> piece) override {
    if (bytes.size() + piece.size() > kMaxPackageBytes) {
      failure = UpdateFailure{Kind::TooLarge, "the update package is too large"};
      return false;
    }
    bytes.append(piece.data(), piece.size());
    sink_(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
    return true;
  }
  std::string bytes;
  std::optional<UpdateFailure> failure;

 private:
  const DownloadSink& sink_;
};

// What the signature vouches for, held against the offer before anything is fetched.
Result<void, UpdateFailure> check_offer(const UpdaterOptions& options, const Release& release) {
  auto key = parse_configured_key(options.pubkey);
  if (!key) return fail(Kind::Setup, "the updater's public key is not valid: " + key.error().text());
  auto signature = parse_minisign_signature(release.signature);
  if (!signature) return fail(Kind::Signature, "the update signature is not valid: " + signature.error().text());
  const auto running = parse_version(options.current_version);
  if (!running) return fail(Kind::Setup, "the launcher's own version is not a semantic version");
  auto bound = bind_offer(*key, *signature, release.version_text, options.target + "-" + options.arch, *running);
  if (!bound) return fail(Kind::Signature, "the update's signature does not fit the offer: " + bound.error().text());
  return {};
}

Result<void, UpdateFailure> verify_package(const UpdaterOptions& options, const Release& release,
                                           std::string_view package) {
  if (auto offer = check_offer(options, release); !offer) return offer;
  auto key = parse_configured_key(options.pubkey);
  auto signature = parse_minisign_signature(release.signature);
  auto checked = verify_minisign(*key, *signature, package);
  if (!checked) return fail(Kind::Signature, "the update package failed its signature check: " + checked.error().text());
  return {};
}

}  // namespace

json download_event_payload(std::uint64_t rid, const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::Started: {
      json data = json::object();
      data["contentLength"] = event.content_length ? json(*event.content_length) : json(nullptr);
      return {{"rid", rid}, {"event", "Started"}, {"data", std::move(data)}};
    }
    case DownloadEvent::Kind::Progress:
      return {{"rid", rid}, {"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
      break;
  }
  return {{"rid", rid}, {"event", "Finished"}, {"data", json::object()}};
}

Updater::Updater(UpdaterOptions options)
    : options_(std::move(options)), https_(core::HttpClient::create(with_allowed_schemes(options_.http))) {
  if (options_.plain_http == PlainHttp::Loopback) loopback_ = core::HttpClient::create(for_loopback(options_.http));
}

Result<core::HttpClient*, UpdateFailure> Updater::client_for(const std::string& url) {
  auto& client = is_allowed_address(url) || !loopback_ ? https_ : *loopback_;
  if (!client) return fail(Kind::Setup, "the updater cannot make requests: " + client.error().text());
  return client.value().get();
}

Result<std::optional<UpdateOffer>, UpdateFailure> Updater::check(std::optional<std::chrono::milliseconds> timeout) {
  const auto current = parse_version(options_.current_version);
  if (!current) return fail(Kind::Setup, "the launcher's own version is not a semantic version");
  if (auto key = parse_configured_key(options_.pubkey); !key) {
    return fail(Kind::Setup, "the updater's public key is not valid: " + key.error().text());
  }
  const auto endpoints = options_.endpoints ? options_.endpoints() : std::vector<std::string>();
  if (endpoints.empty()) return fail(Kind::Setup, "no update endpoint is configured");

  const auto deadline = Clock::now() + timeout.value_or(kDefaultCheckTimeout);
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
      failure = {Kind::Unreachable, "checking for updates failed: " + got.error().message};
      continue;
    }
    if (answer.too_large) {
      failure = {Kind::BadAnswer, "the update endpoint's answer is too large"};
      continue;
    }
    auto release = parse_endpoint_answer(answer.status, answer.body, options_.plain_http);
    if (!release) {
      const bool status_ok = answer.status == 200 || answer.status == 204;
      failure = {status_ok ? Kind::BadAnswer : Kind::ServerError, release.error().text()};
      continue;
    }
    if (!release.value() || compare_versions(release.value()->version, *current) <= 0) {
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

Result<Release, UpdateFailure> Updater::offer(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return fail(Kind::NotOffered, "no update with id " + std::to_string(rid) + " was offered");
  return it->second;
}

bool Updater::try_begin_work() {
  std::lock_guard lock(mutex_);
  if (working_) return false;
  working_ = true;
  return true;
}

void Updater::end_work() {
  std::lock_guard lock(mutex_);
  working_ = false;
}

Result<void, UpdateFailure> Updater::download(std::uint64_t rid, const DownloadSink& sink) {
  auto release = offer(rid);
  if (!release) return err(std::move(release).error());
  if (!try_begin_work()) return fail(Kind::Busy, "another update download or install is running");
  struct Done {
    Updater* self;
    ~Done() { self->end_work(); }
  } done{this};

  // A signature that cannot be read fails before anything is fetched.
  if (auto signature = parse_minisign_signature(release->signature); !signature) {
    return fail(Kind::Signature, "the update signature is not valid: " + signature.error().text());
  }
  if (!is_allowed_address(release->url, options_.plain_http)) {
    return fail(Kind::Insecure, "the update package address is not HTTPS");
  }
  if (options_.package_dir.empty()) return fail(Kind::Disk, "no folder for the update package");

  auto client = client_for(release->url);
  if (!client) return err(std::move(client).error());

  PackageReceiver package(sink);
  auto got = client.value()->get(release->url, std::nullopt, package);
  if (package.failure) return err(std::move(*package.failure));
  if (!got) return fail(Kind::Download, "downloading the update failed: " + got.error().message);
  if (got.value() != core::HttpEnd::Complete) return fail(Kind::Download, "downloading the update stopped");
  sink(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

  if (auto checked = verify_package(options_, *release, package.bytes); !checked) {
    return checked;
  }
  {
    std::lock_guard lock(mutex_);
    downloaded_.reset();  // one package file: the previous one is overwritten
  }
  std::error_code ec;
  std::filesystem::create_directories(options_.package_dir, ec);
  if (ec) return fail(Kind::Disk, "cannot create the update folder: " + ec.message());
  if (auto kept = replace_file(package_file(), package.bytes, 0600); !kept) {
    return fail(Kind::Disk, "cannot keep the update package: " + kept.error().text());
  }
  std::lock_guard lock(mutex_);
  downloaded_ = rid;
  return {};
}

Result<void, UpdateFailure> Updater::install(std::uint64_t rid) {
  auto release = offer(rid);
  if (!release) return err(std::move(release).error());
  if (!try_begin_work()) return fail(Kind::Busy, "another update download or install is running");
  struct Done {
    Updater* self;
    ~Done() { self->end_work(); }
  } done{this};
  {
    std::lock_guard lock(mutex_);
    if (downloaded_ != rid) return fail(Kind::NotDownloaded, "the update is not downloaded yet");
  }
  auto bytes = read_whole_file(package_file(), kMaxPackageBytes);
  if (!bytes) return fail(Kind::Disk, "cannot read the downloaded update: " + bytes.error().text());
  if (auto checked = verify_package(options_, *release, *bytes); !checked) return checked;
  if (auto replaced = replace_program(options_.program, *bytes); !replaced) {
    return fail(Kind::Replace, "cannot install the update: " + replaced.error().text());
  }
  std::error_code ec;
  std::filesystem::remove(package_file(), ec);
  std::lock_guard lock(mutex_);
  downloaded_.reset();
  return {};
}

}  // namespace pelmoran::updater

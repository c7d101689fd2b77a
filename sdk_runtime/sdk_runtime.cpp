/*
 * Syncs the published SDK runtime release into a root folder and tells which version is current.
 * sync_sdk_runtime lets one run in at a time. sync_locked fetches the descriptor, parses and
 * validates it and checks its token, downloads each stored file into a hidden staging folder with
 * a digest check, and renames that folder to the version's name. It then rewrites `current` and
 * removes the other versions. Changes that a launch could see are made while runtime_disk_lock is
 * held exclusively. current_runtime_dir_in is the reading side: it accepts a version only when its
 * folder holds the token file.
 */
#include "sdk_runtime/sdk_runtime.h"

#include <array>
#include <charconv>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/strict_json.h"
#include "ports/files.h"
#include "sdk_runtime/runtime_files.h"
#include "sdk_runtime/runtime_in_use.h"

namespace pelmoran::sdk_runtime {
namespace {

namespace fs = std::filesystem;

// ---- HTTP ------------------------------------------------------------------------------------

// Collects one body, up to a cap. Error statuses are not read further.
class BodyReceiver final : public core::HttpReceiver {
 public:
  // `cap` is the largest body, in bytes, that is accepted.
  explicit BodyReceiver(std::size_t cap) : cap_(cap) {}

  bool on_response(long status, const core::HttpHeaders& headers) override {
    status_ = status;
    if (status >= 400 && status <= 599) return false;
    // A Content-Length that parses whole and exceeds the cap ends the response before any body
    // arrives. With cap 1024, "2048" sets too_large_, while "12ab" leaves end short of the value's
    // end and is ignored; on_body still enforces the cap.
    for (const auto& [name, value] : headers) {
      if (name != "content-length") continue;
      std::uint64_t length = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (ec == std::errc() && end == value.data() + value.size() && length > cap_) {
        too_large_ = true;
        return false;
      }
    }
    return true;
  }
  bool on_body(std::span<const char> piece) override {
    // Subtracting cannot wrap because body_ never grows past cap_. With cap 100, body 90 and a
    // piece of 20, 20 > 10 marks the body too large.
    if (piece.size() > cap_ - body_.size()) {
      too_large_ = true;
      return false;
    }
    body_.append(piece.data(), piece.size());
    return true;
  }

  long status() const { return status_; }
  bool too_large() const { return too_large_; }
  std::string& body() { return body_; }

 private:
  std::size_t cap_;
  long status_ = 0;
  bool too_large_ = false;
  std::string body_;
};

struct Fetched {
  long status = 0;
  std::string body;
};

std::string for_url(std::string_view url) { return " for url (" + core::redact_url(url) + ")"; }

bool is_error_status(long status) { return status >= 400 && status <= 599; }

std::string status_error_text(long status, std::string_view url) {
  // Called only for 400–599, so anything below 500 is reported as a client error.
  std::string text = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
  std::string described = core::http_status_text(status);  // "HTTP 503 Service Unavailable"
  // Drops the leading "HTTP " so that, for example, "503 Service Unavailable" sits inside the
  // parentheses.
  if (described.rfind("HTTP ", 0) == 0) described.erase(0, 5);
  return text + described + ")" + for_url(url);
}

Result<Fetched> fetch(core::HttpClient& client, const std::string& url, std::size_t cap) {
  BodyReceiver receiver(cap);
  auto end = client.get(url, std::nullopt, receiver);
  // response_started separates a failure before any response from one during the body.
  if (!end) {
    return err((end.error().response_started ? "request or response body error" : "error sending request") +
               for_url(url));
  }
  // A body over the cap gives the same text whether or not the client reported the transfer as
  // failed.
  if (receiver.too_large()) return err("request or response body error" + for_url(url));
  return Fetched{receiver.status(), std::move(receiver.body())};
}

// A release file: any error status fails, and the bytes must have the descriptor's digest.
Result<std::string> fetch_release_file(core::HttpClient& client, const std::string& url, const std::string& name,
                                       const std::string& digest) {
  auto got = fetch(client, url, kMaxReleaseFileBytes);
  if (!got) return err(std::move(got).error());
  if (is_error_status(got->status)) return err(status_error_text(got->status, url));
  // Compared as text, so a digest in the descriptor matches only when it is written as lower-case
  // hex, as sha256_hex produces.
  if (sha256_hex(got->body) != digest) return err(name + ": checksum mismatch");
  return std::move(got->body);
}

// ---- the release token -----------------------------------------------------------------------

std::string signature_text(std::string_view why) { return "SDK runtime signature: " + std::string(why); }

// The files the sync stores, in download order: the two scripts and, when listed, the library.
std::vector<std::string> stored_keys(const Latest& latest) {
  std::vector<std::string> keys{"core.gd", "overlay.gd"};
  // The library is stored only when the descriptor lists it under this platform's key.
  if (latest.files.contains(sdk_platform_key())) keys.push_back(sdk_platform_key());
  return keys;
}

// The token must be the platform's before a release becomes current: signature, algorithm,
// form, issuer, type and audience. Its times are checked where the library is placed, at each
// launch, so a release whose token has run out still brings its scripts. Every stored file that
// the `files` claim names must have the descriptor's digest; the scripts need not be named (the
// descriptor's digests check them), the native library must be.
Result<void> check_release_token(const Latest& latest, const SyncRequest& request) {
  auto keys = ticket::build_key_set("*", request.platform_key);
  if (!keys) return err(signature_text(keys.error().text()));
  auto claims = ticket::verify_ticket(*keys, latest.token, kTokenType, kTokenAudience, std::nullopt);
  if (!claims) return err(signature_text(claims.error().text()));
  const auto files = claims->find("files");
  const bool has_files = files != claims->end() && files->is_object();
  for (const auto& key : stored_keys(latest)) {
    // With no `files` claim, `named` is only a placeholder; the !has_files test below runs first,
    // so it is never dereferenced.
    const auto named = has_files ? files->find(key) : claims->end();
    if (!has_files || named == files->end()) {
      if (key == sdk_platform_key()) return err(signature_text(key + " is not signed"));
      continue;
    }
    // at() finds every key here: stored_keys yields only keys the descriptor lists, and
    // sync_locked checks both scripts before this runs.
    if (!named->is_string() || named->get_ref<const std::string&>() != latest.files.at(key)) {
      return err(signature_text(key + " does not match the signed release"));
    }
  }
  return {};
}

// ---- the folder ------------------------------------------------------------------------------

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status makes a dangling link count as present; an error gives a not-found status, so
  // the result is false.
  return fs::exists(fs::symlink_status(path, ec));
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  // Errors are ignored, so a folder that cannot be removed stays in place for a later pass.
  fs::remove_all(path, ec);
}

// `current` holds a version text: a few bytes, never more than this.
constexpr std::size_t kMaxCurrentBytes = 4096;

// Every folder of the root (a link counts as what it leads to) but the current version's goes,
// except one that a running game was given and still holds: it goes at a later sync. Files stay.
void remove_other_versions(const fs::path& root, const std::string& version) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error partway through stops the scan, but what was already collected is still removed.
    if (ec) break;
    std::error_code status_ec;
    const auto status = it->status(status_ec);
    // status() follows links, so a link to a folder is collected; remove_all removes the link, not
    // the folder it leads to.
    if (status_ec || !fs::is_directory(status)) continue;
    // Staging folders such as ".1.2.3-download" are folders too, so they are removed here unless
    // they match.
    if (it->path().filename().string() == version || runtime_version_in_use(it->path())) continue;
    doomed.push_back(it->path());
  }
  // Removal waits until the scan has ended, so it does not change the folder while it is being
  // iterated.
  for (const auto& path : doomed) remove_tree(path);
}

// `current` goes through a temporary name, so a reader sees the old text or the new one.
Result<void> write_current(const fs::path& root, const std::string& version) {
  if (auto written = ports::replace_file(root / kCurrentFile, version); !written)
    return err(std::move(written).error());
  return {};
}

std::mutex& sync_runs_lock() {
  static std::mutex lock;
  return lock;
}

Result<std::optional<std::string>> sync_locked(const SyncRequest& request) {
  // A base ending in "/" or "//" builds the same URLs as one without.
  std::string base = request.api_url;
  while (!base.empty() && base.back() == '/') base.pop_back();

  const std::string descriptor_url = base + "/releases/sdk-runtime/latest.json";
  auto descriptor = fetch(request.client, descriptor_url, kMaxDescriptorBytes);
  if (!descriptor) return err(std::move(descriptor).error());
  // A 404 means nothing is published: success with no version, and nothing on disk changes.
  if (descriptor->status == 404) return std::optional<std::string>();
  if (is_error_status(descriptor->status)) return err(status_error_text(descriptor->status, descriptor_url));

  const auto latest = parse_latest(descriptor->body);
  if (!latest) return err(std::string("error decoding response body"));
  // The version is checked before it becomes a folder name, so only three dot-separated groups of
  // digits reach root / version.
  if (!valid_runtime_version(latest->version) || !latest->files.contains("core.gd") ||
      !latest->files.contains("overlay.gd")) {
    return err(std::string("invalid SDK runtime manifest"));
  }
  if (auto checked = check_release_token(*latest, request); !checked) return err(std::move(checked).error());

  const std::string& version = latest->version;
  const fs::path& root = request.root;
  const fs::path version_dir = root / version;

  // The token file is written last in staging, so its presence marks a complete version. A
  // complete version skips the download, but `current` is still rewritten below.
  if (!entry_exists(version_dir / kTokenFile)) {
    const fs::path staging = root / ("." + version + "-download");
    // Clears what an interrupted earlier run left behind.
    remove_tree(staging);
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return err(Error::io(ec));

    for (const std::string& key : stored_keys(*latest)) {
      const std::string url = base + "/releases/sdk-runtime/" + version + "/" + key;
      auto bytes = fetch_release_file(request.client, url, key, latest->files.at(key));
      if (!bytes) return err(std::move(bytes).error());
      fs::path target = staging / key;
      // The library is stored as native/kSdkLibraryFile, the path install_sdk_into_game reads
      // from.
      if (key == sdk_platform_key()) {
        const fs::path native = staging / "native";
        fs::create_directories(native, ec);
        if (ec) return err(Error::io(ec));
        target = native / kSdkLibraryFile;
      }
      if (auto written = ports::write_new_file(target, *bytes); !written) return err(std::move(written).error());
      if (key == sdk_platform_key()) {
        if (auto synced = ports::sync_dir(staging / "native"); !synced) return err(std::move(synced).error());
      }
    }
    const std::string token(ticket::trim_unicode_whitespace(latest->token));
    if (auto written = ports::write_new_file(staging / kTokenFile, token); !written) {
      return err(std::move(written).error());
    }
    // Flushes the staging folder's entries before it is renamed.
    if (auto synced = ports::sync_dir(staging); !synced) return err(std::move(synced).error());

    // The exclusive lock covers only the swap, so launches are not held up while files download.
    // The old folder is removed first because rename(2) cannot replace a directory that is not
    // empty.
    std::unique_lock disk(runtime_disk_lock());
    remove_tree(version_dir);
    if (auto renamed = rename_path(staging, version_dir); !renamed) return err(std::move(renamed).error());
    (void)ports::sync_dir(root);
  }

  // The lock taken above was released when its block ended; this one covers the rewrite of
  // `current` and the removals.
  std::unique_lock disk(runtime_disk_lock());
  if (auto written = write_current(root, version); !written) return err(std::move(written).error());
  remove_other_versions(root, version);
  return std::optional<std::string>(version);
}

}  // namespace

std::string sdk_platform_key() {
  // With kSdkLibraryOs "o", kSdkLibraryArch "a" and kSdkLibraryFile "f", the key is
  // "native/o-a/f".
  return "native/" + std::string(kSdkLibraryOs) + "-" + std::string(kSdkLibraryArch) + "/" +
         std::string(kSdkLibraryFile);
}

bool valid_runtime_version(std::string_view text) {
  // "1.20.3" passes. "1.2" has two parts, "1..2" and "1.2.3." each have an empty part, and
  // "123456.0.0" has a part over 5 digits, so all three fail.
  int parts = 0;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 5) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 3;
}

std::optional<std::filesystem::path> current_runtime_dir_in(const std::filesystem::path& root) {
  auto text = ports::read_file(root / kCurrentFile, kMaxCurrentBytes);
  if (!text || !ticket::is_valid_utf8(*text)) return std::nullopt;
  // Trimmed, so text followed by a newline is still accepted.
  const std::string version(ticket::trim_unicode_whitespace(*text));
  if (!valid_runtime_version(version)) return std::nullopt;
  const auto dir = root / version;
  if (!entry_exists(dir / kTokenFile)) return std::nullopt;
  return dir;
}

std::optional<Latest> parse_latest(std::string_view body) {
  const auto value = parse_strict_json(body);
  if (!value) return std::nullopt;
  static constexpr std::array<std::string_view, 3> kNames{"version", "files", "token"};
  // The fields come back in kNames order, which is the order the indexes below read them in; a
  // null entry means the field is absent.
  const auto fields = record_fields(*value, "Latest", kNames, 3);
  if (!fields) return std::nullopt;
  const JsonValue* version = (*fields)[0];
  const JsonValue* files = (*fields)[1];
  const JsonValue* token = (*fields)[2];
  using Type = JsonValue::Type;
  if (version == nullptr || version->type != Type::String) return std::nullopt;
  if (files == nullptr || files->type != Type::Object) return std::nullopt;
  if (token == nullptr || token->type != Type::String) return std::nullopt;
  Latest latest{version->text, {}, token->text};
  for (const auto& [key, digest] : files->members) {
    // A single digest that is not a string rejects the whole descriptor.
    if (digest.type != Type::String) return std::nullopt;
    latest.files.insert_or_assign(key, digest.text);  // a key given twice: the later value
  }
  return latest;
}

Result<std::optional<std::string>> sync_sdk_runtime(const SyncRequest& request) {
  // Overlapping runs (the page's timer, its live connection and its start) take turns.
  std::lock_guard runs(sync_runs_lock());
  // The lock is held through the whole network sync. A second caller waits, then runs its own
  // sync, which finds the version already present and skips the download.
  return sync_locked(request);
}

}  // namespace pelmoran::sdk_runtime

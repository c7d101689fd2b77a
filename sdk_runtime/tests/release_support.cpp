/*
 * Builds signed SDK runtime releases and serves them over loopback HTTP for the tests.
 * make_release fills a Release with two scripts and, optionally, the native library. It digests
 * each file with sha256_of, puts the digests into runtime_claims and signs those claims through
 * resign; descriptor() then writes version, digests and token as the JSON the sync reads.
 * ReleaseServer answers every GET from one handler under a mutex: first a rotation when one is
 * set, then paths stored by publish or set_file, else 404, logging each path for requests().
 * snapshot turns a folder tree into a map so tests can compare whole trees at once.
 */
#include "sdk_runtime/tests/release_support.h"

#include <openssl/sha.h>

#include <httplib.h>

#include <stdexcept>

#include "base/hex.h"

namespace pelmoran::sdk_runtime::testing {

// The length comes from the view, not from a terminator, so bytes after an embedded zero are part
// of the digest.
std::string sha256_of(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return to_hex(digest);
}

// With kNow this gives iat 1'699'999'940 and exp 1'700'003'600; tests that want a refusal edit
// these fields and sign again.
nlohmann::json runtime_claims(const nlohmann::json& files, std::uint64_t now) {
  return {{"iss", "pelmora"}, {"typ", "sdk_runtime"}, {"aud", "sdk"},
          {"iat", now - 60},  {"exp", now + 3600},    {"files", files}};
}

// `files` here is the digest map, not the file bytes, so a test can make the served bytes and
// their listed digests disagree.
std::string Release::descriptor() const {
  return nlohmann::json{{"version", version}, {"files", digests}, {"token", token}}.dump();
}

// Only `claims` is signed: changing `digests` alone changes the descriptor but leaves the token as
// it was.
void Release::resign(const OpensslSigner& signer) { token = signer.token({{"alg", "EdDSA"}, {"kid", "k1"}}, claims); }

// The file contents carry the version, so two releases get different digests, and each file key is
// also its download path below the version folder.
Release make_release(const OpensslSigner& signer, const std::string& version, bool native, std::uint64_t now) {
  Release r;
  r.version = version;
  r.files["core.gd"] = "# core " + version + "\nextends Node\n";
  r.files["overlay.gd"] = "# overlay " + version + "\nextends CanvasLayer\n";
  // The bytes contain a zero, so the string is built with an explicit length of 13; without it
  // everything from the zero on would be dropped.
  if (native) r.files[kNativeKey] = std::string("MZ\0\x01 library ", 13) + version;
  for (const auto& [key, bytes] : r.files) r.digests[key] = sha256_of(bytes);
  r.claims = runtime_claims(r.digests, now);
  // Added after runtime_claims, so the signed token names the release it belongs to.
  r.claims["version"] = version;
  r.resign(signer);
  return r;
}

ReleaseServer::ReleaseServer(std::string prefix)
    : prefix_(std::move(prefix)), server_(std::make_unique<httplib::Server>()) {
  // The handler runs on the server's thread while tests call publish and requests from their own,
  // hence the lock around every shared member.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    requests_.push_back(req.path);
    // turn_ only counts up, so with two releases successive descriptor requests get the first, the
    // second, the first again, and so on.
    if (!in_turn_.empty() && req.path == prefix_ + "/releases/sdk-runtime/latest.json") {
      const Release& r = in_turn_[turn_++ % in_turn_.size()];
      res.status = 200;
      res.set_content(r.descriptor(), "application/json");
      return;
    }
    const auto it = answers_.find(req.path);
    if (it == answers_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = it->second.status;
    res.set_content(it->second.body, "application/octet-stream");
  });
  // Binding before the thread starts gives base_url a port during construction; the wait below
  // keeps the first request from being refused.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

// stop() ends listen_after_bind, which lets the join return.
ReleaseServer::~ReleaseServer() {
  server_->stop();
  thread_.join();
}

std::string ReleaseServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + prefix_; }

// Clears earlier answers, including set_file ones, so overrides of single files must come after
// publish.
void ReleaseServer::publish(const Release& release) {
  std::lock_guard lock(mutex_);
  answers_.clear();
  answers_[prefix_ + "/releases/sdk-runtime/latest.json"] = {200, release.descriptor()};
  for (const auto& [key, bytes] : release.files) {
    answers_[prefix_ + "/releases/sdk-runtime/" + release.version + "/" + key] = {200, bytes};
  }
}

// The files of every release stay reachable under their own version folders while the descriptor
// rotates.
void ReleaseServer::publish_in_turn(std::vector<Release> releases) {
  std::lock_guard lock(mutex_);
  answers_.clear();
  for (const auto& r : releases) {
    for (const auto& [key, bytes] : r.files)
      answers_[prefix_ + "/releases/sdk-runtime/" + r.version + "/" + key] = {200, bytes};
  }
  in_turn_ = std::move(releases);
}

// When a rotation is set, it still takes precedence over this descriptor.
void ReleaseServer::set_descriptor(int status, std::string body) { set_file("latest.json", status, std::move(body)); }

void ReleaseServer::set_file(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[prefix_ + "/releases/sdk-runtime/" + path] = {status, std::move(body)};
}

std::vector<std::string> ReleaseServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ReleaseServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Folders get a trailing "/" and empty content; a link gets "@" and its target text, and the
// iterator does not descend into it. A missing root gives an empty map.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // generic_string keeps "/" separators, so the expected maps in the tests are written the same
    // way everywhere.
    const std::string rel = std::filesystem::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      out[rel + "@"] = std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel + "/"] = "";
    } else {
      out[rel] = read_binary(it->path());
    }
  }
  return out;
}

}  // namespace pelmoran::sdk_runtime::testing

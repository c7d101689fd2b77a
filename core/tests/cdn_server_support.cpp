/*
 * Runs an HTTP server on loopback in its own thread and serves content stored by key, so download
 * code meets real responses. Requests under /hopN/ answer with a redirect one step shorter until
 * /cdn/ is reached. Requests under /cdn/ are logged, then answered from the item's queued
 * statuses, its fixed status, or its content with an optional fault that bends ranges, length,
 * bytes or timing. mutex_ guards items_, log_ and released_, which handler threads and the test
 * thread share. Also provides SHA-256 hex, repeatable filler bytes, unpadded URL-safe base64 and
 * an Ed25519 signer built from a repeated seed byte.
 */
#include "core/tests/cdn_server_support.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "base/hex.h"

namespace pelmoran::core::testing {

// Hashes the whole string in one call; put stores content under this key.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return to_hex({digest, length});
}

// The state starts from the seed, and each byte is the low eight bits of the state after three
// shift-and-xor steps, so one seed always yields the same bytes.
std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

void CdnServer::serve_hop(const httplib::Request& req, httplib::Response& res) {
  // matches[1] is the hop count and matches[2] the rest of the path; the query is cut from target
  // with its '?' and appended unchanged to the redirect.
  const int n = std::stoi(req.matches[1].str());
  const auto q = req.target.find('?');
  const std::string query = q == std::string::npos ? "" : req.target.substr(q);
  // Example: /hop2/ab/key?x=1 redirects to /hop1/ab/key?x=1, and that one to /cdn/ab/key?x=1.
  const std::string next = n <= 1 ? "/cdn/" : "/hop" + std::to_string(n - 1) + "/";
  {
    std::lock_guard lock(mutex_);
    // Hop requests are logged with the '?' still on the query, whereas /cdn/ requests drop it.
    log_.push_back({req.path, query, std::nullopt, req.get_header_value("User-Agent")});
  }
  res.status = 302;
  res.set_header("Location", next + req.matches[2].str() + query);
}

void CdnServer::serve_cdn(const httplib::Request& req, httplib::Response& res) {
  // The ranges are answered here, not by the library, so faults can bend them.
  auto& mutable_req = const_cast<httplib::Request&>(req);
  mutable_req.ranges.clear();

  const std::string key = req.matches[2].str();
  const auto q = req.target.find('?');
  std::optional<std::string> range;
  if (req.has_header("Range")) range = req.get_header_value("Range");
  std::unique_lock lock(mutex_);
  log_.push_back(
      {req.path, q == std::string::npos ? "" : req.target.substr(q + 1), range, req.get_header_value("User-Agent")});
  auto it = items_.find(key);
  // An unknown key is answered 404, and so is a key whose folder part is not its first two
  // characters.
  if (it == items_.end() || req.matches[1].str() != key.substr(0, 2)) {
    res.status = 404;
    return;
  }
  Item& item = it->second;
  // Statuses queued by fail_next come first, one per request, then an always status; content is
  // served only after both.
  if (!item.statuses.empty()) {
    res.status = item.statuses.front();
    item.statuses.pop_front();
    return;
  }
  if (item.always != 0) {
    res.status = item.always;
    return;
  }
  Fault fault = item.fault;
  // A fault_times of -1 keeps the fault without limit, a positive count is used up one request at
  // a time, and zero turns the fault off.
  if (item.fault_times == 0) fault = Fault::None;
  if (item.fault_times > 0) --item.fault_times;
  std::string content = item.content;
  const std::size_t at = item.at;
  // The content and fault settings are copied so the lock can be released before the body is sent
  // while the test may change the item.
  lock.unlock();

  std::size_t offset = 0;
  // IgnoreRange and ExtraByte skip the Range header and so answer 200 with the whole content. Only
  // the open-ended form bytes=N- is read; any other form leaves the offset at zero.
  if (range && fault != Fault::IgnoreRange && fault != Fault::ExtraByte) {
    static const std::regex kRange(R"(bytes=(\d+)-)");
    std::smatch m;
    if (std::regex_match(*range, m, kRange)) offset = std::stoull(m[1].str());
    // A nonzero offset equal to the size passes and gives a 206 with an empty body.
    if (offset > content.size()) {
      res.status = 416;
      return;
    }
  }
  if (fault == Fault::ExtraByte) content += 'x';
  if (fault == Fault::Corrupt && !content.empty()) content[content.size() / 2] ^= 0x55;
  std::size_t shown = offset;
  // Example: bytes=100- of 1000 bytes under WrongRange reports bytes 99-999/1000 but still sends
  // from byte 100; without a range it answers 206 with bytes 0-999/1000.
  if (fault == Fault::WrongRange && offset > 0) shown = offset - 1;
  if (offset > 0 || fault == Fault::WrongRange) {
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(shown) + "-" +
                                        std::to_string(content.empty() ? 0 : content.size() - 1) + "/" +
                                        std::to_string(content.size()));
  } else {
    res.status = 200;
  }
  // The body is shared with the provider lambda, which the library calls after this function
  // returns.
  auto body = std::make_shared<std::string>(content.substr(offset));
  res.set_content_provider(body->size(), "application/octet-stream",
                           [this, body, fault, at](std::size_t off, std::size_t length, httplib::DataSink& sink) {
                             // Drop and Stall end the connection once the library asks for bytes
                             // at or past at; Stall first waits until release_stalls is called or
                             // 20 seconds pass.
                             if ((fault == Fault::Drop || fault == Fault::Stall) && off >= at) {
                               if (fault == Fault::Stall) {
                                 std::unique_lock wait(mutex_);
                                 stall_cv_.wait_for(wait, std::chrono::seconds(20), [this] { return released_; });
                               }
                               return false;  // the connection is closed
                             }
                             // Each call writes at most 64 KiB. Trickle writes at most at bytes
                             // after a 100 ms pause, and for Drop and Stall the write is cut to
                             // end exactly at at.
                             std::size_t n = std::min<std::size_t>(length, 64 * 1024);
                             if (fault == Fault::Trickle) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                               n = std::min(n, at);
                             }
                             if (fault == Fault::Drop || fault == Fault::Stall) n = std::min(n, at - off);
                             sink.write(body->data() + off, n);
                             return true;
                           });
}

CdnServer::CdnServer() : server_(std::make_unique<httplib::Server>()) {
  // Redirect chains: /hopN/rest -> /hop{N-1}/rest ... /hop1/rest -> /cdn/rest, query kept.
  server_->Get(R"(/hop(\d+)/(.*))",
               [this](const httplib::Request& req, httplib::Response& res) { serve_hop(req, res); });
  server_->Get(R"(/cdn/([0-9a-f]{2})/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) { serve_cdn(req, res); });

  // Binding before the listen thread starts makes port_ known when the constructor returns; a
  // result of zero or less throws.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the accept loop runs would be lost and leave the loop waiting forever.
  while (!server_->is_running()) std::this_thread::yield();
}

CdnServer::~CdnServer() {
  // Stalled providers are released first, so that stop and join do not wait on them for up to 20
  // seconds.
  release_stalls();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string CdnServer::base(int hops) const {
  const std::string root = "http://127.0.0.1:" + std::to_string(port_);
  return hops == 0 ? root + "/cdn" : root + "/hop" + std::to_string(hops);
}

std::string CdnServer::put(const std::string& content) {
  const std::string key = sha256_hex(content);
  put_as(key, content);
  return key;
}

void CdnServer::put_as(const std::string& key, const std::string& content) {
  std::lock_guard lock(mutex_);
  // Only the content is set, so any statuses or fault already given for the key stay.
  items_[key].content = content;
}

void CdnServer::fail_next(const std::string& key, std::vector<int> statuses) {
  std::lock_guard lock(mutex_);
  auto& item = items_[key];
  // New statuses are queued after any not yet answered.
  item.statuses.insert(item.statuses.end(), statuses.begin(), statuses.end());
}

void CdnServer::always(const std::string& key, int status) {
  std::lock_guard lock(mutex_);
  items_[key].always = status;
}

void CdnServer::fault(const std::string& key, Fault fault, std::size_t at, int times) {
  std::lock_guard lock(mutex_);
  auto& item = items_[key];
  item.fault = fault;
  item.at = at;
  item.fault_times = times;
}

void CdnServer::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  stall_cv_.notify_all();
}

std::vector<ServedRequest> CdnServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller reads it without holding the lock while requests go on.
  return log_;
}

std::size_t CdnServer::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

// Counts logged requests whose path starts with /cdn/ and ends with the key; hop requests are not
// counted.
std::size_t CdnServer::content_requests(const std::string& key) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : log_) {
    if (r.path.size() >= key.size() && r.path.compare(r.path.size() - key.size(), key.size(), key) == 0 &&
        r.path.rfind("/cdn/", 0) == 0) {
      ++n;
    }
  }
  return n;
}

std::string b64url(const std::string& bytes) {
  // Room for the padded base64 of the input plus the terminating zero that EVP_EncodeBlock writes;
  // the string is then cut to the length it returns.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (auto& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// The private key is 32 copies of seed_byte. The public key is derived from it once and kept in
// encoded form.
SeedSigner::SeedSigner(unsigned char seed_byte) : seed_(32, static_cast<char>(seed_byte)) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(seed_.data()), seed_.size());
  if (key == nullptr) std::abort();
  unsigned char pub[32];
  std::size_t pub_len = sizeof pub;
  EVP_PKEY_get_raw_public_key(key, pub, &pub_len);
  EVP_PKEY_free(key);
  public_key_ = b64url(std::string(reinterpret_cast<char*>(pub), pub_len));
}

void SeedSigner::sign(Manifest& manifest) const {
  const std::string message = signed_payload(manifest);
  // The key is rebuilt from the seed on each call; Ed25519 signs the message itself, so no digest
  // is passed to EVP_DigestSignInit.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(seed_.data()), seed_.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  std::size_t sig_len = sizeof sig;
  if (key == nullptr || ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx, sig, &sig_len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    std::abort();
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  manifest.signature = b64url(std::string(reinterpret_cast<char*>(sig), sig_len));
}

}  // namespace pelmoran::core::testing

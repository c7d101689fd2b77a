#pragma once
// Test fixtures: SDK runtime releases signed by an independent signer, a loopback server that
// publishes them, and small file helpers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ticket/tests/openssl_token_signer.h"

namespace httplib {
class Server;
}

namespace pelmoran::sdk_runtime::testing {

using pelmoran::testing::OpensslSigner;
using pelmoran::testing::read_binary;
using pelmoran::testing::TempDir;
using pelmoran::testing::write_binary;

inline constexpr std::uint64_t kNow = 1'700'000'000;
inline constexpr const char* kNativeKey = "native/linux-x86_64/libpelmoran_sdk.so";

// SHA-256 as lower-case hex, by OpenSSL's one-shot function.
std::string sha256_of(std::string_view bytes);

struct Release {
  std::string version;
  std::map<std::string, std::string> files;    // key -> bytes, as served
  std::map<std::string, std::string> digests;  // key -> digest, as the descriptor gives it
  nlohmann::json claims;                       // of the token
  std::string token;

  std::string descriptor() const;
  // Signs `claims` again (after a test changed them).
  void resign(const OpensslSigner& signer);
};

// core.gd, overlay.gd and, when `native`, the library; the token vouches for all of them.
Release make_release(const OpensslSigner& signer, const std::string& version, bool native = true,
                     std::uint64_t now = kNow);

// A claims set for an SDK runtime token issued a minute before `now` and valid for an hour.
nlohmann::json runtime_claims(const nlohmann::json& files, std::uint64_t now = kNow);

// Serves releases on 127.0.0.1 under `prefix` and records every request path.
class ReleaseServer {
 public:
  explicit ReleaseServer(std::string prefix = "");
  ~ReleaseServer();

  std::string base_url() const;  // http://127.0.0.1:port + prefix
  void publish(const Release& release);
  // Each descriptor request gets the next of these, in turn.
  void publish_in_turn(std::vector<Release> releases);
  void set_descriptor(int status, std::string body);
  void set_file(const std::string& path, int status, std::string body);

  std::vector<std::string> requests();
  void clear_requests();

 private:
  struct Answer {
    int status;
    std::string body;
  };
  std::string prefix_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Release> in_turn_;
  std::size_t turn_ = 0;
  std::vector<std::string> requests_;
};

// Every path under `root` (relative, "/" separated, folders marked with a trailing "/") with
// the contents of its files; links are listed, not followed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

}  // namespace pelmoran::sdk_runtime::testing

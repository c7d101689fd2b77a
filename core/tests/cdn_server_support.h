#pragma once
// A real HTTP server on loopback that plays the content network for the engine tests: content by
// key under /cdn/{ab}/{key}, ranges, redirect chains under /hop{N}/, and switches for faults.
// Also a signer with keys made from fixed seeds (OpenSSL, not our verifier).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/install_clock.h"
#include "core/manifest.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace pelmoran::core::testing {

std::string sha256_hex(const std::string& bytes);

// Bytes that differ from file to file: `size` bytes from a seed.
std::string pattern_bytes(std::size_t size, unsigned seed);

enum class Fault {
  None,
  IgnoreRange,  // always 200 with the whole content
  Drop,         // close the connection after `at` body bytes
  Stall,        // stop sending after `at` body bytes until released
  ExtraByte,    // 200 with one byte more than the content
  Corrupt,      // the right length, one byte changed
  WrongRange,   // 206 whose Content-Range starts one byte early
  Trickle,      // `at` bytes at a time, 100 ms apart
};

struct ServedRequest {
  std::string path;
  std::string query;
  std::optional<std::string> range;
  std::string user_agent;
};

class CdnServer {
 public:
  CdnServer();
  ~CdnServer();
  CdnServer(const CdnServer&) = delete;
  CdnServer& operator=(const CdnServer&) = delete;

  // "http://127.0.0.1:PORT/cdn", or a base whose requests pass `hops` redirects first.
  std::string base(int hops = 0) const;
  int port() const { return port_; }

  // Serves the content under its SHA-256; returns the key.
  std::string put(const std::string& content);
  // Serves `content` under any key (for corrupt server content).
  void put_as(const std::string& key, const std::string& content);

  // Answers these statuses, one per request, before serving normally.
  void fail_next(const std::string& key, std::vector<int> statuses);
  // Answers this status to every request of the key.
  void always(const std::string& key, int status);
  // A fault for every request of the key; `at` counts body bytes of the response.
  void fault(const std::string& key, Fault fault, std::size_t at = 0, int times = -1);
  // Ends every stall, now and later.
  void release_stalls();

  std::vector<ServedRequest> requests() const;
  std::size_t request_count() const;
  std::size_t content_requests(const std::string& key) const;

 private:
  void serve_hop(const httplib::Request& req, httplib::Response& res);
  void serve_cdn(const httplib::Request& req, httplib::Response& res);
  struct Item {
    std::string content;
    std::deque<int> statuses;
    int always = 0;
    Fault fault = Fault::None;
    std::size_t at = 0;
    int fault_times = -1;
  };

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
  std::vector<ServedRequest> log_;
  std::condition_variable stall_cv_;
  bool released_ = false;
};

// Ed25519 keys from a fixed seed through OpenSSL's raw-key interface.
class SeedSigner {
 public:
  explicit SeedSigner(unsigned char seed_byte);
  const std::string& public_key_b64url() const { return public_key_; }
  // Sets `signature` over the platform's signed bytes.
  void sign(Manifest& manifest) const;

 private:
  std::string seed_;
  std::string public_key_;
};

std::string b64url(const std::string& bytes);

// Time that moves only when told: by `step` at every reading, and by every sleep, which is
// recorded instead of slept.
class ManualClock final : public InstallClock {
 public:
  explicit ManualClock(std::chrono::nanoseconds step = {}) : step_(step) {}
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    now_ += step_;
    return now_;
  }
  void sleep_for(std::chrono::nanoseconds d) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    now_ += d;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  // Forgets the sleeps so far.
  void clear_sleeps() {
    std::lock_guard lock(mutex_);
    sleeps_.clear();
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds step_;
  TimePoint now_{std::chrono::hours(1000)};
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace pelmoran::core::testing

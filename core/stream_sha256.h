#pragma once
// SHA-256 of a body that arrives in pieces. A large download hashes on a thread of its own, so
// hashing overlaps receiving and writing instead of adding to them; a small one hashes inline,
// where a thread would cost more than it saves.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

namespace pelmoran::core {

class StreamSha256 {
 public:
  explicit StreamSha256(bool background = false);
  ~StreamSha256();
  StreamSha256(const StreamSha256&) = delete;
  StreamSha256& operator=(const StreamSha256&) = delete;

  void update(const void* data, std::size_t size);
  // Forgets everything hashed so far.
  void restart();
  // 64 lower-case hex digits of everything since the start or the last restart; ends the stream
  // until the next restart.
  std::string hex();

 private:
  static constexpr std::size_t kBlockSize = 1 << 20;
  static constexpr std::size_t kBlocks = 4;  // bounds the memory a download holds at 4 MiB

  void hand_over_current();
  void wait_until_drained();
  void work();

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  const bool background_;

  // Background mode: full blocks wait in `ready_` for the worker; emptied ones return to `free_`.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<unsigned char>> ready_;
  std::vector<std::vector<unsigned char>> free_;
  std::vector<unsigned char> current_;
  bool busy_ = false;  // the worker is hashing a block outside the lock
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace pelmoran::core

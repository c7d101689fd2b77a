/*
 * Hashes pieces with SHA-256 either on the calling thread or, in background mode, by copying them
 * into 1 MiB blocks for a worker thread. Full blocks move from current_ to ready_ under mutex_.
 * The worker hashes each one outside the lock and returns the emptied buffer to free_, so kBlocks
 * buffers circulate and none is reallocated. restart and hex wait until ready_ is empty and the
 * worker is idle before they touch the digest context.
 */
#include "core/stream_sha256.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/hex.h"

namespace pelmoran::core {
namespace {

const EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) std::abort();
  return md;
}

}  // namespace

// In background mode, kBlocks - 1 spare buffers plus current_ make kBlocks in all, each reserved
// to kBlockSize so inserts never reallocate.
StreamSha256::StreamSha256(bool background) : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free), background_(background) {
  if (!ctx_ || EVP_DigestInit_ex2(ctx_.get(), sha256_md(), nullptr) != 1) std::abort();
  if (!background_) return;
  free_.resize(kBlocks - 1);
  for (auto& block : free_) block.reserve(kBlockSize);
  current_.reserve(kBlockSize);
  worker_ = std::thread([this] { work(); });
}

StreamSha256::~StreamSha256() {
  if (!background_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void StreamSha256::update(const void* data, std::size_t size) {
  if (!background_) {
    EVP_DigestUpdate(ctx_.get(), data, size);
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // Example: with 700 KiB already in current_ and 500 KiB given, 324 KiB fill the block, which
    // is handed over, and the remaining 176 KiB start the next one.
    const std::size_t take = std::min(size, kBlockSize - current_.size());
    current_.insert(current_.end(), bytes, bytes + take);
    bytes += take;
    size -= take;
    if (current_.size() == kBlockSize) hand_over_current();
  }
}

void StreamSha256::hand_over_current() {
  std::unique_lock lock(mutex_);
  // When every block is in flight the receiver waits: memory stays bounded however fast it is.
  changed_.wait(lock, [this] { return !free_.empty(); });
  ready_.push_back(std::move(current_));
  current_ = std::move(free_.back());
  free_.pop_back();
  current_.clear();
  lock.unlock();
  changed_.notify_all();
}

void StreamSha256::wait_until_drained() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_.empty() && !busy_; });
}

void StreamSha256::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;  // stopping with nothing left
    std::vector<unsigned char> block = std::move(ready_.front());
    ready_.pop_front();
    // busy_ keeps wait_until_drained waiting while this block is hashed with the lock released,
    // because ready_ may already be empty then.
    busy_ = true;
    lock.unlock();
    EVP_DigestUpdate(ctx_.get(), block.data(), block.size());
    block.clear();
    lock.lock();
    busy_ = false;
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

void StreamSha256::restart() {
  if (background_) {
    wait_until_drained();
    current_.clear();
  }
  if (EVP_DigestInit_ex2(ctx_.get(), sha256_md(), nullptr) != 1) std::abort();
}

std::string StreamSha256::hex() {
  if (background_) {
    // A partly filled last block is handed over so that its bytes reach the digest before it is
    // finalised.
    if (!current_.empty()) hand_over_current();
    wait_until_drained();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &length);
  return to_hex({digest, length});
}

}  // namespace pelmoran::core

#include "core/stream_sha256.h"

#include <openssl/evp.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.h"

namespace pelmoran::core {
namespace {

constexpr std::size_t kMiB = 1 << 20;

// OpenSSL's one-shot digest as the reference.
std::string one_shot(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return to_hex({digest, length});
}

std::string bytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return out;
}

struct Case {
  const char* name;
  std::size_t size;
  std::size_t piece;  // as the transfer hands it over
};

class StreamSha256Cases : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(StreamSha256Cases, EqualsTheOneShotDigest) {
  const auto& [c, background] = GetParam();
  const std::string data = bytes(c.size);
  StreamSha256 sha(background);
  for (std::size_t at = 0; at < data.size(); at += c.piece) {
    sha.update(data.data() + at, std::min(c.piece, data.size() - at));
  }
  EXPECT_EQ(sha.hex(), one_shot(data));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, StreamSha256Cases,
    ::testing::Combine(::testing::Values(Case{"empty", 0, 1}, Case{"one_byte", 1, 1},
                                         Case{"block_minus_one", kMiB - 1, 16384}, Case{"one_block", kMiB, kMiB},
                                         Case{"block_plus_one", kMiB + 1, 16384},
                                         // More blocks than are ever in flight: the writer waits.
                                         Case{"many_blocks_odd_pieces", 9 * kMiB + 7, 65537},
                                         Case{"pieces_larger_than_a_block", 6 * kMiB + 3, 3 * kMiB}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_background" : "_inline");
    });

// A server that ignores the range starts the body again: what was hashed before must not count.
TEST(StreamSha256, RestartForgetsWhatCameBefore) {
  for (const bool background : {false, true}) {
    const std::string data = bytes(5 * kMiB + 11);
    StreamSha256 sha(background);
    sha.update(data.data(), 3 * kMiB + 5);
    sha.restart();
    sha.update(data.data(), data.size());
    EXPECT_EQ(sha.hex(), one_shot(data)) << background;
  }
}

TEST(StreamSha256, EndsCleanlyWithWorkStillQueued) {
  const std::string data = bytes(4 * kMiB);
  StreamSha256 sha(true);
  sha.update(data.data(), data.size());  // no hex(): the destructor must still stop the worker
}

}  // namespace
}  // namespace pelmoran::core

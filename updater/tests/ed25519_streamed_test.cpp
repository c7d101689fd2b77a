// The streamed Ed25519 check against libsodium's own over whole messages: the same answer for
// genuine signatures and for every kind of forgery that a check must refuse, however the message
// is cut into pieces.
#include "updater/ed25519_streamed.h"

#include <sodium.h>

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelmoran::updater {
namespace {

using Key = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

bool libsodium_accepts(const Key& key, const Signature& signature, const std::vector<unsigned char>& message) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

// The message given in pieces of `piece` bytes (0: in one piece).
bool streamed_accepts(const Key& key, const Signature& signature, const std::vector<unsigned char>& message,
                      std::size_t piece) {
  Ed25519Streamed check(key, signature);
  const std::size_t step = piece == 0 ? std::max<std::size_t>(message.size(), 1) : piece;
  for (std::size_t at = 0; at < message.size(); at += step) {
    check.update({message.data() + at, std::min(step, message.size() - at)});
  }
  return check.finish();
}

// S + L: the same scalar modulo the group order, written above it (a malleated signature).
Signature with_s_plus_order(Signature signature) {
  static constexpr unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
  return signature;
}

struct Forgery {
  std::string name;
  Key key;
  Signature signature;
  std::vector<unsigned char> message;
};

// A genuine signature and what an attacker makes of it.
std::vector<Forgery> forgeries_of(const Key& key, const Key& other_key, const Signature& signature,
                                  const std::vector<unsigned char>& message) {
  std::vector<Forgery> out{{"genuine", key, signature, message}};
  auto changed = message;
  if (changed.empty()) {
    changed.push_back(0);
  } else {
    changed[changed.size() / 2] ^= 0x01;
  }
  out.push_back({"changed message", key, signature, changed});
  auto longer = message;
  longer.push_back(0);
  out.push_back({"a byte appended", key, signature, longer});
  out.push_back({"another key", other_key, signature, message});
  out.push_back({"S + L", key, with_s_plus_order(signature), message});
  for (int bit : {0, 100, 255, 256, 300, 511}) {
    auto flipped = signature;
    flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    out.push_back({"signature bit " + std::to_string(bit), key, flipped, message});
  }
  // R of small order (the identity, zero, a point of order 8), R and S of zeros, all ones.
  const Key small_orders[] = {
      {1},
      {},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
  };
  for (const auto& r : small_orders) {
    auto forged = signature;
    std::copy(r.begin(), r.end(), forged.begin());
    out.push_back({"R of small order", key, forged, message});
    out.push_back({"a key of small order", r, signature, message});
  }
  out.push_back({"all zero", key, Signature{}, message});
  Signature ones;
  ones.fill(0xff);
  out.push_back({"all ones", key, ones, message});
  return out;
}

TEST(Ed25519Streamed, AnswersAsLibsodiumDoesOverWholeMessages) {
  ASSERT_GE(sodium_init(), 0);
  int genuine = 0;
  for (unsigned round = 0; round < 40; ++round) {
    std::array<unsigned char, 32> seed{};
    seed[0] = static_cast<unsigned char>(round);
    seed[1] = 0x5e;
    Key key{};
    std::array<unsigned char, 64> secret{};
    crypto_sign_seed_keypair(key.data(), secret.data(), seed.data());
    seed[1] = 0x6f;
    Key other_key{};
    std::array<unsigned char, 64> other_secret{};
    crypto_sign_seed_keypair(other_key.data(), other_secret.data(), seed.data());

    // Lengths around the hash's 128-byte blocks and the pieces' edges, then larger ones.
    const std::size_t length = round < 20 ? round * 13 : 1000 + round * 977;
    std::vector<unsigned char> message(length);
    if (!message.empty()) randombytes_buf_deterministic(message.data(), message.size(), seed.data());
    Signature signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());

    for (const auto& f : forgeries_of(key, other_key, signature, message)) {
      const bool expected = libsodium_accepts(f.key, f.signature, f.message);
      if (expected) ++genuine;
      for (std::size_t piece : {0, 1, 7, 128, 4096}) {
        EXPECT_EQ(streamed_accepts(f.key, f.signature, f.message, piece), expected)
            << f.name << ", round " << round << ", pieces of " << piece;
      }
    }
  }
  EXPECT_EQ(genuine, 40);  // only the genuine ones hold, each round
}

}  // namespace
}  // namespace pelmoran::updater

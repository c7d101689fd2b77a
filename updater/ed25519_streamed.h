#pragma once
// Ed25519 (pure, RFC 8032) checked over a message that arrives in pieces. libsodium checks a pure
// signature only over the whole message in memory; this hashes R || A || message as it comes and
// then asks libsodium's group operations the signature's equation, [S]B - [h]A == R, as its own
// check does, so a package of hundreds of MiB is never held whole.
//
// Accepts exactly what crypto_sign_verify_detached accepts for a public key of the prime-order
// subgroup (every key that Ed25519 key generation makes): S below the group order, R and A
// canonical points of no small order, the encodings compared byte for byte.
#include <array>
#include <span>

#include <sodium.h>

namespace pelmoran::updater {

class Ed25519Streamed {
 public:
  Ed25519Streamed(const std::array<unsigned char, 32>& public_key, const std::array<unsigned char, 64>& signature);
  void update(std::span<const unsigned char> piece);
  // True when the signature holds for everything given to update(). Call once.
  bool finish();

 private:
  std::array<unsigned char, 32> public_key_;
  std::array<unsigned char, 64> signature_;
  crypto_hash_sha512_state hash_{};
};

}  // namespace pelmoran::updater

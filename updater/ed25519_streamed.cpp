#include "updater/ed25519_streamed.h"

#include <algorithm>

#include "ports/sodium.h"

namespace pelmoran::updater {
namespace {

using Bytes32 = std::array<unsigned char, 32>;

// S < L: reducing S modulo the group order leaves it as it is.
bool is_canonical_scalar(const unsigned char* s) {
  std::array<unsigned char, 64> wide{};
  std::copy_n(s, 32, wide.begin());
  Bytes32 reduced{};
  crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
  return sodium_memcmp(reduced.data(), s, 32) == 0;
}

}  // namespace

Ed25519Streamed::Ed25519Streamed(const std::array<unsigned char, 32>& public_key,
                                 const std::array<unsigned char, 64>& signature)
    : public_key_(public_key), signature_(signature) {
  ports::sodium_ready();
  crypto_hash_sha512_init(&hash_);
  crypto_hash_sha512_update(&hash_, signature_.data(), 32);  // R
  crypto_hash_sha512_update(&hash_, public_key_.data(), public_key_.size());
}

void Ed25519Streamed::update(std::span<const unsigned char> piece) {
  crypto_hash_sha512_update(&hash_, piece.data(), piece.size());
}

bool Ed25519Streamed::finish() {
  std::array<unsigned char, 64> digest{};
  crypto_hash_sha512_final(&hash_, digest.data());
  const unsigned char* r = signature_.data();
  const unsigned char* s = signature_.data() + 32;
  // Points of the prime-order subgroup, canonical and of no small order; for R that loses
  // nothing, as [S]B - [h]A lies in that subgroup whenever A does.
  if (!is_canonical_scalar(s) || crypto_core_ed25519_is_valid_point(r) != 1 ||
      crypto_core_ed25519_is_valid_point(public_key_.data()) != 1) {
    return false;
  }
  Bytes32 h{};
  crypto_core_ed25519_scalar_reduce(h.data(), digest.data());
  Bytes32 s_b{};
  Bytes32 h_a{};
  Bytes32 expected_r{};
  // Each fails only on a zero scalar: S = 0 or h = 0 (mod L), which no honest signature meets
  // but with chance 2^-252.
  if (crypto_scalarmult_ed25519_base_noclamp(s_b.data(), s) != 0 ||
      crypto_scalarmult_ed25519_noclamp(h_a.data(), h.data(), public_key_.data()) != 0 ||
      crypto_core_ed25519_sub(expected_r.data(), s_b.data(), h_a.data()) != 0) {
    return false;
  }
  return sodium_memcmp(expected_r.data(), r, 32) == 0;
}

}  // namespace pelmoran::updater

#pragma once
// Signatures in minisign's format, checked with libsodium's Ed25519.
//
// Public key file:  "untrusted comment: ..." then Base64 of "Ed" + key id (8) + key (32).
// Signature file:   "untrusted comment: ..." then Base64 of algorithm (2) + key id (8) + signature (64),
//                   "trusted comment: <text>" then Base64 of the global signature (64).
// Only the algorithm "ED" is accepted: Ed25519 over the data's BLAKE2b-512 digest, the form the
// release script makes. The legacy "Ed" (Ed25519 over the data itself) is refused: the algorithm
// bytes are covered by no signature, so a genuine "ED" signature relabelled "Ed" would vouch for a
// file that is the 64-byte digest. The global signature covers the signature bytes followed by
// the trusted comment, so that comment cannot be swapped.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/result.h"

namespace pelmoran::updater {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

struct MinisignSignature {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The two-line public key file.
Result<MinisignKey> parse_minisign_key(std::string_view file_text);
// The key as configured: Base64 of the two-line file.
Result<MinisignKey> parse_configured_key(std::string_view base64_of_file);

// Only the prehashed ("ED") form; the legacy one is refused here, before anything is fetched.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks the key id and the global signature over the trusted comment, without the data: what
// the comment says can be trusted before anything is downloaded.
Result<void> verify_trusted_comment(const MinisignKey& key, const MinisignSignature& signature);

// Checks a signature over data given in pieces, holding none of it: begin() checks the key id,
// update() takes the data as it comes, finish() checks the signature over all of it and then the
// global signature over the trusted comment. The signature is checked over the data's BLAKE2b-512
// digest, taken as the data comes.
class MinisignVerifier {
 public:
  static Result<MinisignVerifier> begin(const MinisignKey& key, const MinisignSignature& signature);
  void update(std::span<const char> piece);
  // Call once.
  Result<void> finish();

 private:
  MinisignVerifier(const MinisignKey& key, const MinisignSignature& signature);

  MinisignKey key_;
  MinisignSignature signature_;
  std::unique_ptr<crypto_generichash_state> digest_;
};

}  // namespace pelmoran::updater

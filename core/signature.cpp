#include "core/signature.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/base64url.h"
#include "ports/sodium.h"

namespace pelmoran::core {
namespace {

using ports::sodium_ready;

// True when the 32 bytes decompress to a curve point whose order is not small. With a key of small
// order (the identity, for one) a signature of the identity and S = 0 verifies for any message.
// libsodium's is_valid_point would also refuse mixed-order points, which a key may be; point
// addition decodes its operands and fails only when one is not on the curve, and eight times a
// small-order point is the identity.
bool is_usable_point(const std::array<unsigned char, 32>& bytes) {
  sodium_ready();
  std::array<unsigned char, crypto_core_ed25519_BYTES> multiple = bytes;
  for (int doubling = 0; doubling < 3; ++doubling) {
    std::array<unsigned char, crypto_core_ed25519_BYTES> sum{};
    if (crypto_core_ed25519_add(sum.data(), multiple.data(), multiple.data()) != 0) return false;
    multiple = sum;
  }
  std::array<unsigned char, crypto_core_ed25519_BYTES> identity{};
  identity[0] = 1;
  return multiple != identity;
}

}  // namespace

std::string_view signature_error_text(SignatureError error) {
  switch (error) {
    case SignatureError::NotSigned: return "manifest is not signed";
    case SignatureError::Malformed: return "malformed signature or key";
    case SignatureError::Mismatch: return "manifest signature does not match \u2014 files may have been tampered with";
  }
  return "";
}

Result<VerifyingKey, SignatureError> parse_public_key(std::string_view text) {
  const auto bytes = decode_base64url(text);
  if (!bytes || bytes->size() != 32) return err(SignatureError::Malformed);
  VerifyingKey key;
  std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
  if (!is_usable_point(key.bytes)) return err(SignatureError::Malformed);
  return key;
}

bool verify_ed25519(const VerifyingKey& key, std::string_view message, std::span<const unsigned char, 64> signature) {
  // OpenSSL's Ed25519 checks S < L and compares the recomputed R byte for byte, without the
  // extra small-order refusals that libsodium makes.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<void, SignatureError> verify_manifest(const Manifest& manifest, const VerifyingKey& key) {
  if (!manifest.signature) return err(SignatureError::NotSigned);
  const auto signature = decode_base64url(*manifest.signature);
  if (!signature || signature->size() != 64) return err(SignatureError::Malformed);
  const std::string payload = signed_payload(manifest);
  std::array<unsigned char, 64> raw;
  std::copy(signature->begin(), signature->end(), raw.begin());
  if (!verify_ed25519(key, payload, raw)) return err(SignatureError::Mismatch);
  return {};
}

}  // namespace pelmoran::core

#pragma once
// The manifest signature: the pinned key, the signature text and their check.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "core/manifest.h"

namespace pelmoran::core {

enum class SignatureError { NotSigned, Malformed, Mismatch };

// English display texts.
std::string_view signature_error_text(SignatureError error);

struct VerifyingKey {
  std::array<unsigned char, 32> bytes{};
  friend bool operator==(const VerifyingKey&, const VerifyingKey&) = default;
};

// base64url text of 32 bytes that decompress to a point of the Ed25519 curve; else Malformed.
Result<VerifyingKey, SignatureError> parse_public_key(std::string_view text);

// Pure Ed25519 (RFC 8032): S must be below the group order, and the encoding of [S]B - [k]A must
// equal R byte for byte; no small-order checks on R or A.
bool verify_ed25519(const VerifyingKey& key, std::string_view message, std::span<const unsigned char, 64> signature);

// NotSigned without a signature, Malformed when it is not base64url of 64 bytes, Mismatch when
// it does not verify over signed_payload(manifest).
Result<void, SignatureError> verify_manifest(const Manifest& manifest, const VerifyingKey& key);

}  // namespace pelmoran::core

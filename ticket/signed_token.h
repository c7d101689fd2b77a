#pragma once
// Compact EdDSA tokens that the platform signs (header.payload.signature, each base64url): the
// key set, the check of header, signature, claims and times, and the claims it hands back.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/signature.h"

namespace pelmoran::ticket {

// The platform's issuer name, agreed with its signing service.
inline constexpr std::string_view kIssuer = "pelmora";

enum class TicketErrorKind {
  Malformed,
  UnsupportedAlgorithm,
  UnknownKey,
  InvalidSignature,
  Expired,
  NotYetValid,
  WrongIssuer,
  WrongType,
  WrongAudience,
  WrongDevice,
  AlreadyUsed,
  BadKey,
};

struct TicketError {
  TicketErrorKind kind = TicketErrorKind::Malformed;
  std::string expected;  // WrongType
  std::string got;       // WrongType, WrongAudience

  // English display text ("ticket expired", "wrong ticket type: expected a, got b", ...).
  std::string text() const;

  friend bool operator==(const TicketError&, const TicketError&) = default;
};

struct KeySet {
  std::map<std::string, core::VerifyingKey> keys;  // key id -> key
  std::uint64_t leeway = 30;                       // seconds, for exp and iat
};

// One key under `kid`. The key text may carry "=" padding; it must give 32 bytes that are a
// point of the curve, else BadKey.
Result<KeySet, TicketError> build_key_set(std::string_view kid, std::string_view key_text);

// Checks `token` (surrounding white space ignored) and returns its claims. `now` is in seconds
// since 1970; without it the times are left to the caller (exp and iat must still be well formed).
Result<nlohmann::json, TicketError> verify_ticket(const KeySet& keys, std::string_view token,
                                                  std::string_view expected_type, std::string_view expected_audience,
                                                  std::optional<std::uint64_t> now);

// The member if it is a string, else "" (also when the claims are not an object).
std::string claim_string(const nlohmann::json& claims, std::string_view name);

// Strict base64url without padding: no "=", no character outside the URL-safe alphabet, no
// length 4n+1, zero unused bits in the last character.
std::optional<std::string> decode_base64url(std::string_view text);

// Seconds since 1970 by the system clock, the fraction dropped; 0 before 1970.
std::uint64_t unix_now();
using UnixClock = std::function<std::uint64_t()>;

// Text helpers for tokens and small text files read from disk.
bool is_valid_utf8(std::string_view bytes);
// Drops Unicode white space (White_Space property) from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace pelmoran::ticket

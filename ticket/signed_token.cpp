/*
 * Verifies compact three-part tickets signed with Ed25519. verify_ticket trims Unicode white space
 * and splits the token at dots, then reads the header strictly and picks a key by kid. It checks
 * the signature over the first two parts as they stand, and only then decodes the claims. Issuer,
 * type and audience must equal the expected strings, and exp and iat must be unsigned integers.
 * The time window, widened by the key set's leeway, is checked only when a current time is given.
 * The UTF-8 helpers share one strict decoder.
 */
#include "ticket/signed_token.h"

#include <array>
#include <chrono>
#include <limits>
#include <vector>

#include "base/strict_json.h"
#include "core/base64url.h"

namespace pelmoran::ticket {
namespace {

// Leaves the expected and got texts empty; only WrongType and WrongAudience fill them.
TicketError error(TicketErrorKind kind) { return TicketError{kind, {}, {}}; }

// Decodes one UTF-8 sequence at the start of `text`; 0 when it is not a valid sequence.
std::size_t decode_one(std::string_view text, char32_t& out) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    // A two-byte form keeps five payload bits; min catches overlong forms, e.g. C0 80 decodes to
    // 0, below 0x80.
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (80 to BF) and F8 to FF cannot start a sequence.
    return 0;
  }
  // A sequence cut short by the end of the text is invalid.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, under 0x800), values past U+10FFFF and UTF-16
  // surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Always yields at least one part: "a..b" gives "a", "", "b", and text without a dot gives itself.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

struct Header {
  std::string alg;
  std::optional<std::string> kid;
};

std::optional<Header> read_header(std::string_view part) {
  const auto bytes = decode_base64url(part);
  if (!bytes) return std::nullopt;
  const auto value = parse_strict_json(*bytes);
  if (!value) return std::nullopt;
  static constexpr std::array<std::string_view, 2> kNames{"alg", "kid"};
  const auto fields = record_fields(*value, "Header", kNames, 1);
  if (!fields) return std::nullopt;
  const JsonValue* alg = (*fields)[0];
  const JsonValue* kid = (*fields)[1];
  // alg must be a string. A kid that is absent or null means no kid, and any other non-string kid
  // fails the header.
  if (alg == nullptr || alg->type != JsonValue::Type::String) return std::nullopt;
  Header header{alg->text, std::nullopt};
  if (kid != nullptr && kid->type != JsonValue::Type::Null) {
    if (kid->type != JsonValue::Type::String) return std::nullopt;
    header.kid = kid->text;
  }
  return header;
}

// With a kid, an exact match wins, then a "*" entry. Without a kid, a key is chosen only when the
// set holds exactly one.
const core::VerifyingKey* choose_key(const KeySet& keys, const std::optional<std::string>& kid) {
  if (kid) {
    if (keys.keys.empty()) return nullptr;
    if (auto it = keys.keys.find(*kid); it != keys.keys.end()) return &it->second;
    if (auto it = keys.keys.find("*"); it != keys.keys.end()) return &it->second;
    return nullptr;
  }
  return keys.keys.size() == 1 ? &keys.keys.begin()->second : nullptr;
}

// exp and iat: plain non-negative integers within 64 bits. The parser gives numbers written with
// a fraction or exponent, and integers beyond 64 bits, as floating point.
std::optional<std::uint64_t> time_claim(const nlohmann::json& claims, const char* name) {
  // is_number_unsigned also turns away negative integers, which the parser stores as signed.
  if (!claims.is_object()) return std::nullopt;
  const auto it = claims.find(name);
  if (it == claims.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Example: with base = 2^64 - 10 and leeway 30, base + leeway would wrap, so the result is false.
bool exceeds(std::uint64_t value, std::uint64_t base, std::uint64_t leeway) {
  // value > base + leeway without wrapping
  return base <= std::numeric_limits<std::uint64_t>::max() - leeway && value > base + leeway;
}

}  // namespace

std::string TicketError::text() const {
  switch (kind) {
    case TicketErrorKind::Malformed: return "malformed ticket";
    case TicketErrorKind::UnsupportedAlgorithm: return "unsupported algorithm";
    case TicketErrorKind::UnknownKey: return "unknown signing key";
    case TicketErrorKind::InvalidSignature: return "invalid signature";
    case TicketErrorKind::Expired: return "ticket expired";
    case TicketErrorKind::NotYetValid: return "ticket not valid yet";
    case TicketErrorKind::WrongIssuer: return "wrong issuer";
    case TicketErrorKind::WrongType: return "wrong ticket type: expected " + expected + ", got " + got;
    case TicketErrorKind::WrongAudience: return "ticket issued for another audience: " + got;
    case TicketErrorKind::WrongDevice: return "ticket issued for another device";
    case TicketErrorKind::AlreadyUsed: return "ticket already used";
    case TicketErrorKind::BadKey: return "bad key material";
  }
  // Reached only for a kind value outside the enumerators.
  return {};
}

std::optional<std::string> decode_base64url(std::string_view text) {
  // An "=" anywhere refuses the text, so token parts must be unpadded.
  if (text.find('=') != std::string_view::npos) return std::nullopt;
  return core::decode_base64url(text);
}

Result<KeySet, TicketError> build_key_set(std::string_view kid, std::string_view key_text) {
  // parse_public_key drops trailing "=" and checks length and curve point.
  auto key = core::parse_public_key(key_text);
  if (!key) return err(error(TicketErrorKind::BadKey));
  KeySet set;
  set.keys.emplace(std::string(kid), *key);
  // 30 seconds of leeway, applied to both ends of the time window.
  set.leeway = 30;
  return set;
}

Result<nlohmann::json, TicketError> verify_ticket(const KeySet& keys, std::string_view token,
                                                  std::string_view expected_type, std::string_view expected_audience,
                                                  std::optional<std::uint64_t> now) {
  // The signed message below is cut from this trimmed token.
  token = trim_unicode_whitespace(token);
  const auto parts = split_dots(token);
  // "a.b" and "a.b.c.d" are both malformed.
  if (parts.size() != 3) return err(error(TicketErrorKind::Malformed));

  const auto header = read_header(parts[0]);
  if (!header) return err(error(TicketErrorKind::Malformed));
  // The algorithm is checked before the key, so an unsupported alg is reported as such even when
  // the kid is unknown too.
  if (header->alg != "EdDSA") return err(error(TicketErrorKind::UnsupportedAlgorithm));

  const core::VerifyingKey* key = choose_key(keys, header->kid);
  if (key == nullptr) return err(error(TicketErrorKind::UnknownKey));

  const auto signature = decode_base64url(parts[2]);
  // Ed25519 signatures are 64 bytes; any other decoded length is Malformed rather than
  // InvalidSignature.
  if (!signature || signature->size() != 64) return err(error(TicketErrorKind::Malformed));
  std::array<unsigned char, 64> raw{};
  std::copy(signature->begin(), signature->end(), raw.begin());
  // The signed message is the two texts as they stand in the token, not their decoded bytes.
  const std::string_view message = token.substr(0, parts[0].size() + 1 + parts[1].size());
  if (!core::verify_ed25519(*key, message, raw)) return err(error(TicketErrorKind::InvalidSignature));

  // The payload is decoded only after the signature holds.
  const auto payload = decode_base64url(parts[1]);
  if (!payload) return err(error(TicketErrorKind::Malformed));
  // The strict reader refuses what the lenient one would pass (a byte-order mark, deep nesting);
  // the claims themselves are handed back as an ordinary JSON value.
  if (!parse_strict_json(*payload)) return err(error(TicketErrorKind::Malformed));
  // With exceptions off, a parse failure gives a discarded value instead of throwing.
  nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, false);
  if (claims.is_discarded()) return err(error(TicketErrorKind::Malformed));

  // A missing or non-string claim reads as an empty string and is compared as one.
  if (claim_string(claims, "iss") != kIssuer) return err(error(TicketErrorKind::WrongIssuer));
  if (auto typ = claim_string(claims, "typ"); typ != expected_type) {
    return err(TicketError{TicketErrorKind::WrongType, std::string(expected_type), std::move(typ)});
  }
  if (auto aud = claim_string(claims, "aud"); aud != expected_audience) {
    return err(TicketError{TicketErrorKind::WrongAudience, {}, std::move(aud)});
  }
  const auto exp = time_claim(claims, "exp");
  const auto iat = time_claim(claims, "iat");
  // Both time claims are required even when no current time is given.
  if (!exp || !iat) return err(error(TicketErrorKind::Malformed));
  // Without a current time, the claims are returned after the structure and identity checks alone.
  if (!now) return claims;
  // Example with leeway 30: exp = 1000 passes at now = 1030 and is Expired at 1031. iat = 1031 is
  // NotYetValid at now = 1000.
  if (exceeds(*now, *exp, keys.leeway)) return err(error(TicketErrorKind::Expired));
  if (exceeds(*iat, *now, keys.leeway)) return err(error(TicketErrorKind::NotYetValid));
  return claims;
}

std::string claim_string(const nlohmann::json& claims, std::string_view name) {
  if (!claims.is_object()) return {};
  const auto it = claims.find(name);
  if (it == claims.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 reads as 0.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Empty input counts as valid.
bool is_valid_utf8(std::string_view bytes) {
  char32_t cp = 0;
  while (!bytes.empty()) {
    const std::size_t n = decode_one(bytes, cp);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  char32_t cp = 0;
  while (!text.empty()) {
    const std::size_t n = decode_one(text, cp);
    // Stops at the first invalid sequence, leaving it and everything after it in place.
    if (n == 0 || !is_white_space(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last sequence (at most three continuation bytes).
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The last sequence must end exactly at the end of the text, or trimming stops. E.g. a
    // trailing E3 80 steps back to E3, which needs three bytes, so nothing more is trimmed.
    const std::size_t n = decode_one(text.substr(start), cp);
    if (n == 0 || start + n != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace pelmoran::ticket

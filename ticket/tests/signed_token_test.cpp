/*
 * Tests verify_ticket, build_key_set, decode_base64url, the error texts and the text helpers
 * against tokens signed by the openssl-based signer. Two signers are created once per suite and
 * shared: signer_ holds the key that keys() places under the wildcard id "*", and other_ makes
 * tokens the set must reject. Each table case builds its token from the two signers, is verified
 * as an "sdk_runtime" ticket for audience "sdk" at its own time, and is compared by display text.
 * The tables are ordered to show which rule answers first when a token breaks several.
 */
#include "ticket/signed_token.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "ticket/tests/openssl_token_signer.h"

namespace pelmoran::ticket {
namespace {

using pelmoran::testing::b64url;
using pelmoran::testing::OpensslSigner;

// A fixed clock value; the default claims sit around it, with iat 60 seconds before and exp an
// hour after.
constexpr std::uint64_t kNow = 1'700'000'000;
// Used both as a claim time and as the clock, to check that adding the leeway does not wrap.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

nlohmann::json claims(std::uint64_t iat = kNow - 60, std::uint64_t exp = kNow + 3600) {
  return {{"iss", "pelmora"}, {"typ", "sdk_runtime"}, {"aud", "sdk"},
          {"iat", iat},       {"exp", exp},           {"files", {{"core.gd", "ab"}}}};
}

const nlohmann::json kHeader = {{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", "platform-1"}};

// Swaps one dot-separated part (0 header, 1 payload, 2 signature) without re-signing. It assumes
// the token has two dots.
std::string replace_part(const std::string& token, int index, const std::string& part) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  if (index == 0) return part + token.substr(first);
  if (index == 1) return token.substr(0, first + 1) + part + token.substr(second);
  return token.substr(0, second + 1) + part;
}

class SignedTokenTest : public ::testing::Test {
 protected:
  // The keys come from openssl and are kept in static pointers for every test in the suite, then
  // freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    signer_ = new OpensslSigner();
    other_ = new OpensslSigner();
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
  }
  static KeySet keys() {
    // The wildcard id makes this one key answer any kid, as the "kid not in the set" case relies
    // on.
    auto set = build_key_set("*", signer_->public_key());
    EXPECT_TRUE(set.ok());
    return set.value();
  }
  static std::string text_of(const Result<nlohmann::json, TicketError>& result) {
    // Reducing a result to "ok" or its error text lets each case state its outcome as one string.
    return result.ok() ? "ok" : result.error().text();
  }
  // Each case's token checked as the SDK runtime's ticket.
  template <class Cases>
  static void expect_each(const Cases& cases) {
    const KeySet set = keys();
    for (const auto& c : cases) {
      // Labels any failure with the case's name, since all cases share one EXPECT line.
      SCOPED_TRACE(c.name);
      EXPECT_EQ(text_of(verify_ticket(set, c.make(*signer_, *other_), "sdk_runtime", "sdk", c.now)), c.expected);
    }
  }

  static OpensslSigner* signer_;
  static OpensslSigner* other_;
};

OpensslSigner* SignedTokenTest::signer_ = nullptr;
OpensslSigner* SignedTokenTest::other_ = nullptr;

struct TokenCase {
  const char* name;
  std::function<std::string(const OpensslSigner& signer, const OpensslSigner& other)> make;
  std::optional<std::uint64_t> now;  // none: the times are left to the caller
  const char* expected;              // "ok" or the error's display text
};

using S = const OpensslSigner&;

// The claims with one change.
template <class Patch>
nlohmann::json claims_with(Patch patch) {
  nlohmann::json c = claims();
  patch(c);
  return c;
}

// The rules run in order: the token's form, its algorithm and signature, then the claims, then
// the times; each case shows which rule answers first.
TEST_F(SignedTokenTest, TheFormAlgorithmAndSignatureComeFirst) {
  // Form comes before algorithm: a header without alg, or with a numeric kid, is malformed rather
  // than unsupported. An unsupported alg is reported before the garbage payload and signature are
  // decoded. The signature is checked before the payload is parsed as JSON.
  const std::vector<TokenCase> cases = {
      {"valid", [](S s, S) { return s.token(kHeader, claims()); }, kNow, "ok"},
      {"line break after the token", [](S s, S) { return s.token(kHeader, claims()) + "\r\n"; }, kNow, "ok"},
      {"unicode spaces around", [](S s, S) { return "\u3000\u00a0" + s.token(kHeader, claims()) + "\u2028"; }, kNow,
       "ok"},
      {"kid not in the set uses *",
       [](S s, S) {
         // An unknown kid falls back to the "*" entry instead of failing.
         return s.token({{"alg", "EdDSA"}, {"kid", "nope"}}, claims());
       },
       kNow, "ok"},
      {"no kid uses the one key",
       [](S s, S) {
         return s.token({{"alg", "EdDSA"}}, claims());
       },
       kNow, "ok"},
      {"null kid means none",
       [](S s, S) {
         // A JSON null kid is taken as no kid.
         return s.token({{"alg", "EdDSA"}, {"kid", nullptr}}, claims());
       },
       kNow, "ok"},
      {"header as an array", [](S s, S) { return s.token_from_text(R"(["EdDSA"])", claims().dump()); }, kNow, "ok"},
      {"two parts",
       [](S s, S) {
         const auto t = s.token(kHeader, claims());
         // rfind drops the last dot and the signature, leaving two parts.
         return t.substr(0, t.rfind('.'));
       },
       kNow, "malformed ticket"},
      {"trailing dot", [](S s, S) { return s.token(kHeader, claims()) + "."; }, kNow, "malformed ticket"},
      {"signature part with padding", [](S s, S) { return s.token(kHeader, claims()) + "=="; }, kNow,
       "malformed ticket"},
      {"signature of 63 bytes",
       [](S s, S) { return replace_part(s.token(kHeader, claims()), 2, b64url(std::string(63, 'x'))); }, kNow,
       "malformed ticket"},
      {"signature of 65 bytes",
       [](S s, S) { return replace_part(s.token(kHeader, claims()), 2, b64url(std::string(65, 'x'))); }, kNow,
       "malformed ticket"},
      {"header alg twice",
       [](S s, S) { return s.token_from_text(R"({"alg":"EdDSA","alg":"EdDSA"})", claims().dump()); }, kNow,
       "malformed ticket"},
      {"header without alg",
       [](S s, S) {
         // Having a kid does not save a header without alg; the result is malformed, not
         // unsupported.
         return s.token({{"kid", "x"}}, claims());
       },
       kNow, "malformed ticket"},
      {"header kid a number",
       [](S s, S) {
         return s.token({{"alg", "EdDSA"}, {"kid", 5}}, claims());
       },
       kNow, "malformed ticket"},
      {"text after the header", [](S s, S) { return s.token_from_text(R"({"alg":"EdDSA"} x)", claims().dump()); }, kNow,
       "malformed ticket"},
      {"alg in lower case",
       [](S s, S) {
         // The alg value is compared case-sensitively, so "eddsa" is not "EdDSA".
         return s.token({{"alg", "eddsa"}}, claims());
       },
       kNow, "unsupported algorithm"},
      {"other alg, garbage elsewhere", [](S, S) { return b64url(R"({"alg":"HS256"})") + ".!!.!!"; }, kNow,
       "unsupported algorithm"},
      {"payload changed after signing",
       [](S s, S) { return replace_part(s.token(kHeader, claims()), 1, b64url(claims(kNow, kMax).dump())); }, kNow,
       "invalid signature"},
      {"signed by another key", [](S, S o) { return o.token(kHeader, claims()); }, kNow, "invalid signature"},
      {"signed payload is not JSON", [](S s, S) { return s.token_from_text(kHeader.dump(), "{\"iss\":"); }, kNow,
       "malformed ticket"},
  };
  expect_each(cases);
}

TEST_F(SignedTokenTest, ThenTheClaims) {
  const auto with = [](auto patch) { return claims_with(patch); };
  const std::vector<TokenCase> cases = {
      {"wrong issuer beats expiry",
       [&](S s, S) {
         return s.token(kHeader, with([](auto& c) {
                          // "pelmorb" differs from kIssuer in one letter; exp 1 is long past, yet
                          // the issuer check answers first.
                          c["iss"] = "pelmorb";
                          c["exp"] = 1;
                        }));
       },
       kNow, "wrong issuer"},
      {"issuer missing", [&](S s, S) { return s.token(kHeader, with([](auto& c) { c.erase("iss"); })); }, kNow,
       "wrong issuer"},
      {"other type", [&](S s, S) { return s.token(kHeader, with([](auto& c) { c["typ"] = "game"; })); }, kNow,
       "wrong ticket type: expected sdk_runtime, got game"},
      {"type missing", [&](S s, S) { return s.token(kHeader, with([](auto& c) { c.erase("typ"); })); }, kNow,
       "wrong ticket type: expected sdk_runtime, got "},
      {"other audience", [&](S s, S) { return s.token(kHeader, with([](auto& c) { c["aud"] = "game"; })); }, kNow,
       "ticket issued for another audience: game"},
      {"exp with a fraction",
       [](S s, S) {
         // 1800000000.0 is a whole value but written as a float, and that alone makes exp
         // malformed.
         return s.token_from_text(kHeader.dump(),
                                  R"({"iss":"pelmora","typ":"sdk_runtime","aud":"sdk","iat":1,"exp":1800000000.0})");
       },
       kNow, "malformed ticket"},
      {"exp with an exponent",
       [](S s, S) {
         return s.token_from_text(kHeader.dump(),
                                  R"({"iss":"pelmora","typ":"sdk_runtime","aud":"sdk","iat":1,"exp":18e8})");
       },
       kNow, "malformed ticket"},
      {"exp beyond 64 bits",
       [](S s, S) {
         // 18446744073709551616 is 2^64, one past the largest uint64 value.
         return s.token_from_text(
             kHeader.dump(), R"({"iss":"pelmora","typ":"sdk_runtime","aud":"sdk","iat":1,"exp":18446744073709551616})");
       },
       kNow, "malformed ticket"},
      {"negative exp", [&](S s, S) { return s.token(kHeader, with([](auto& c) { c["exp"] = -1; })); }, kNow,
       "malformed ticket"},
      {"iat missing", [&](S s, S) { return s.token(kHeader, with([](auto& c) { c.erase("iat"); })); }, kNow,
       "malformed ticket"},
      {"iat a string", [&](S s, S) { return s.token(kHeader, with([](auto& c) { c["iat"] = "1"; })); }, kNow,
       "malformed ticket"},
  };
  expect_each(cases);
}

TEST_F(SignedTokenTest, ThenTheTimesWithTheirLeeway) {
  const auto with = [](auto patch) { return claims_with(patch); };
  // With the 30-second leeway, exp passes while exp + 30 >= now and iat passes while iat <= now +
  // 30. So exp = now - 30 passes and now - 31 fails. At now = kMax, exp = kMax must still pass, so
  // the sum cannot wrap. exp = kMax - 31 gives kMax - 1 < kMax and is expired. Without a clock
  // both times are skipped, but exp must still be present and the signature still checked.
  const std::vector<TokenCase> cases = {
      {"exp = now - 30", [](S s, S) { return s.token(kHeader, claims(kNow - 100, kNow - 30)); }, kNow, "ok"},
      {"exp = now - 31", [](S s, S) { return s.token(kHeader, claims(kNow - 100, kNow - 31)); }, kNow,
       "ticket expired"},
      {"iat = now + 30", [](S s, S) { return s.token(kHeader, claims(kNow + 30)); }, kNow, "ok"},
      {"iat = now + 31", [](S s, S) { return s.token(kHeader, claims(kNow + 31)); }, kNow, "ticket not valid yet"},
      {"sums at the 64-bit limit do not wrap", [](S s, S) { return s.token(kHeader, claims(kMax, kMax)); }, kMax, "ok"},
      {"expired at the limit", [](S s, S) { return s.token(kHeader, claims(0, kMax - 31)); }, kMax, "ticket expired"},
      {"no time given: long expired", [](S s, S) { return s.token(kHeader, claims(1, 2)); }, std::nullopt, "ok"},
      {"no time given: issued in the future", [](S s, S) { return s.token(kHeader, claims(kMax)); }, std::nullopt,
       "ok"},
      {"no time given: exp still required",
       [&](S s, S) { return s.token(kHeader, with([](auto& c) { c.erase("exp"); })); }, std::nullopt,
       "malformed ticket"},
      {"no time given: signature still checked", [](S, S o) { return o.token(kHeader, claims(1, 2)); }, std::nullopt,
       "invalid signature"},
  };
  expect_each(cases);
}

TEST_F(SignedTokenTest, HandsBackTheClaimsUntouched) {
  const auto result = verify_ticket(keys(), signer_->token(kHeader, claims()), "sdk_runtime", "sdk", kNow);
  ASSERT_TRUE(result.ok()) << result.error().text();
  // The returned claims equal the signed ones in full, including the unchecked "files" member.
  EXPECT_EQ(result.value(), claims());
  EXPECT_EQ(claim_string(result.value(), "typ"), "sdk_runtime");
  // exp is a number, so claim_string gives "" rather than its digits.
  EXPECT_EQ(claim_string(result.value(), "exp"), "");
  // A non-object, here an array, also gives "".
  EXPECT_EQ(claim_string(nlohmann::json::array({"iss"}), "iss"), "");
}

TEST_F(SignedTokenTest, KeyChoiceWithoutTheWildcard) {
  auto one = build_key_set("platform-1", signer_->public_key());
  auto two = build_key_set("platform-2", other_->public_key());
  ASSERT_TRUE(one.ok() && two.ok());
  KeySet both = one.value();
  // insert merges the second set's keys; the merged set keeps the first set's leeway.
  both.keys.insert(two->keys.begin(), two->keys.end());
  const std::string by_kid = signer_->token(kHeader, claims());
  const std::string no_kid = signer_->token({{"alg", "EdDSA"}}, claims());
  const std::string unknown_kid = signer_->token({{"alg", "EdDSA"}, {"kid", "platform-9"}}, claims());

  EXPECT_EQ(text_of(verify_ticket(both, by_kid, "sdk_runtime", "sdk", kNow)), "ok");
  // With two keys and no wildcard, a token without kid cannot pick one and gets UnknownKey, not a
  // signature error.
  EXPECT_EQ(text_of(verify_ticket(both, no_kid, "sdk_runtime", "sdk", kNow)), "unknown signing key");
  EXPECT_EQ(text_of(verify_ticket(both, unknown_kid, "sdk_runtime", "sdk", kNow)), "unknown signing key");
  // An empty set answers UnknownKey whether or not the token has a kid.
  EXPECT_EQ(text_of(verify_ticket(KeySet{}, by_kid, "sdk_runtime", "sdk", kNow)), "unknown signing key");
  EXPECT_EQ(text_of(verify_ticket(KeySet{}, no_kid, "sdk_runtime", "sdk", kNow)), "unknown signing key");
  // A single key answers a token without kid whatever its id.
  EXPECT_EQ(text_of(verify_ticket(one.value(), no_kid, "sdk_runtime", "sdk", kNow)), "ok");
}

TEST(BuildKeySetTest, KeyMaterial) {
  const std::string key = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";                // RFC 8032's first test key
  const std::string identity = b64url(std::string("\x01") + std::string(31, '\0'));     // small order
  const std::string not_a_point = b64url(std::string("\x02") + std::string(31, '\0'));  // y = 2 has no x
  // Key text accepts trailing "=" padding, unlike token parts, but still rejects the standard
  // alphabet, inner padding, the wrong byte count, and 32 bytes that are not a usable curve point.
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"43 characters", key, true},
      {"padded with =", key + "=", true},
      {"small order", identity, false},
      {"31 bytes", b64url(std::string(31, '\x05')), false},
      {"33 bytes", b64url(std::string("\x01") + std::string(32, '\0')), false},
      {"not a curve point", not_a_point, false},
      {"standard alphabet", "+" + key.substr(1), false},
      {"inner padding", key.substr(0, 20) + "=" + key.substr(21), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto set = build_key_set("*", c.text);
    EXPECT_EQ(set.ok(), c.ok);
    if (set.ok()) {
      // A set built here gets the default 30-second leeway.
      EXPECT_EQ(set->leeway, 30u);
      EXPECT_EQ(set->keys.count("*"), 1u);
    } else {
      // Every kind of rejected key gives the same BadKey text.
      EXPECT_EQ(set.error().text(), "bad key material");
    }
  }
}

TEST(Base64UrlTest, StrictDecoding) {
  // Worked example: "-w" is 62 and 48, bits 111110 110000; the first 8 bits make 0xfb and the last
  // 4 are zero, so it decodes. "AB" and "-_" leave nonzero unused bits and are rejected. "A" and
  // "AAAAA" have length 4n+1. White space is not skipped here.
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},  {"AA", std::string(1, '\0')}, {"-w", std::string("\xfb")}, {"AA==", std::nullopt},
      {"A", std::nullopt},  {"AAAAA", std::nullopt},      {"AB", std::nullopt},        {"-_", std::nullopt},
      {"+/", std::nullopt}, {" AA", std::nullopt},        {"AA\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64url(c.text), c.bytes);
  }
}

TEST(TicketErrorTest, DisplayTextsInOrder) {
  const std::vector<std::pair<TicketError, std::string>> texts = {
      {{TicketErrorKind::Malformed, "", ""}, "malformed ticket"},
      {{TicketErrorKind::UnsupportedAlgorithm, "", ""}, "unsupported algorithm"},
      {{TicketErrorKind::UnknownKey, "", ""}, "unknown signing key"},
      {{TicketErrorKind::InvalidSignature, "", ""}, "invalid signature"},
      {{TicketErrorKind::Expired, "", ""}, "ticket expired"},
      {{TicketErrorKind::NotYetValid, "", ""}, "ticket not valid yet"},
      {{TicketErrorKind::WrongIssuer, "", ""}, "wrong issuer"},
      {{TicketErrorKind::WrongType, "a", "b"}, "wrong ticket type: expected a, got b"},
      {{TicketErrorKind::WrongAudience, "", "c"}, "ticket issued for another audience: c"},
      {{TicketErrorKind::WrongDevice, "", ""}, "ticket issued for another device"},
      {{TicketErrorKind::AlreadyUsed, "", ""}, "ticket already used"},
      {{TicketErrorKind::BadKey, "", ""}, "bad key material"},
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Also pins the numeric value of each kind to its place in the enum, so reordering the enum
    // fails the test.
    EXPECT_EQ(static_cast<std::size_t>(texts[i].first.kind), i);
    EXPECT_EQ(texts[i].first.text(), texts[i].second);
  }
}

TEST(TrimTest, UnicodeWhiteSpaceOnly) {
  // NEL, ideographic space and hair space count as white space; the inner space is kept.
  EXPECT_EQ(trim_unicode_whitespace(" \t\u0085a b\u3000\u200a\n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\u200ba\u200b"), "\u200ba\u200b");  // zero-width space is not white space
  // The invalid byte stops the trim from the right without an error; the space after it is still
  // dropped.
  EXPECT_EQ(trim_unicode_whitespace("a\xff "), "a\xff");
  EXPECT_TRUE(is_valid_utf8("1.4.2\u00e9"));
  // A lead byte with no continuation byte is not valid UTF-8.
  EXPECT_FALSE(is_valid_utf8("1.4.2\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}

}  // namespace
}  // namespace pelmoran::ticket

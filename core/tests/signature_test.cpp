/*
 * Tests manifest signature checking. A fixture fills a Manifest, signs its signed_payload with an
 * openssl-backed signer and verifies it with verify_manifest under the signer's public key. Tests
 * then alter covered members, uncovered members or the signature text and check which
 * SignatureError comes back. Further tests pin down strict base64url decoding, the rules
 * parse_public_key applies to a key, raw Ed25519 verification and the error texts.
 */
#include "core/signature.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base64url.h"
#include "pelmoran/build_config.h"
#include "fixture_support.h"

namespace pelmoran::core {
namespace {

using testing::from_hex;
using testing::to_b64url;

// Throws rather than returning an error, so a key that fails to parse stops the test at once
// instead of being used further.
VerifyingKey key_of(const std::string& b64url) {
  auto key = parse_public_key(b64url);
  if (!key) throw std::runtime_error("test key does not parse");
  return key.value();
}

// A manifest signed by the openssl command line over the bytes our code builds.
class SignedManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    manifest_.game = "demo";
    manifest_.branch = "main";
    manifest_.build_id = "b-1";
    manifest_.version = "1.0";
    manifest_.executable = "bin/demo";
    manifest_.args = {"--safe"};
    manifest_.total_size = 10;
    // Covered fields include a Cyrillic path and a path with double quotes, so the signed bytes
    // include the UTF-8 and escaped output of signed_payload.
    manifest_.files = {{"bin/demo", 4, std::string(64, '1')},
                       {"Данные/ёж.pak", 5, std::string(64, '2')},
                       {"say \"hi\".txt", 1, std::string(64, '3')}};
    manifest_.cdn = Cdn{"https://cdn.example", "sig=1", 100};
    sign();
  }
  // Any test that changes a covered member and wants a valid signature must call this again; the
  // raw signature bytes are stored as base64url text.
  void sign() { manifest_.signature = to_b64url(signer_.sign(signed_payload(manifest_))); }
  Result<void, SignatureError> verify() const {
    return verify_manifest(manifest_, key_of(signer_.public_key_b64url()));
  }
  // nullopt when the manifest verifies.
  std::optional<SignatureError> failure() const {
    const auto result = verify();
    if (result.ok()) return std::nullopt;
    return result.error();
  }

  // dir_ is declared before signer_ because members are built in declaration order and signer_
  // takes dir_.path().
  testing::TempDir dir_;
  testing::OpensslSigner signer_{dir_.path()};
  Manifest manifest_;
};

// branch, total_size and cdn are not in the signed payload, so changing or dropping them keeps the
// signature valid; trailing '=' padding is also accepted.
TEST_F(SignedManifest, VerifiesAndIgnoresUnsignedMembers) {
  ASSERT_TRUE(verify().ok());
  manifest_.branch = "other";
  manifest_.total_size = 1;
  manifest_.cdn.reset();
  EXPECT_TRUE(verify().ok());
  manifest_.signature = *manifest_.signature + "==";
  EXPECT_TRUE(verify().ok());
}

TEST_F(SignedManifest, AnyCoveredChangeIsAMismatch) {
  const Manifest signed_one = manifest_;
  // Each change is applied to a fresh copy of the signed manifest. Swapping two files is a
  // mismatch because files are signed as an ordered array, and the executable change alters only
  // the case of one letter.
  const std::vector<std::pair<const char*, std::function<void(Manifest&)>>> changes = {
      {"game", [](Manifest& m) { m.game = "demo2"; }},
      {"build_id", [](Manifest& m) { m.build_id = "b-2"; }},
      {"version", [](Manifest& m) { m.version = "1.1"; }},
      {"executable", [](Manifest& m) { m.executable = "bin/demO"; }},
      {"args", [](Manifest& m) { m.args.clear(); }},
      {"path byte", [](Manifest& m) { m.files[1].path.back() = 'x'; }},
      {"size", [](Manifest& m) { m.files[0].size = 5; }},
      {"sha256", [](Manifest& m) { m.files[2].sha256[0] = '4'; }},
      {"file order", [](Manifest& m) { std::swap(m.files[0], m.files[1]); }},
  };
  for (const auto& [name, change] : changes) {
    manifest_ = signed_one;
    change(manifest_);
    EXPECT_EQ(failure(), SignatureError::Mismatch) << name;
  }
}

TEST_F(SignedManifest, SignatureWithGroupOrderAddedToSFails) {
  // Adds the group order L to the S half of the signature, bytes 32 to 63. The result is congruent
  // to S modulo L but no longer below L, and the verifier must report it as Mismatch rather than
  // accept a second form of the same signature.
  auto raw = *decode_base64url(*manifest_.signature);
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian; S + L < 2^256 still.
  const std::string l = from_hex(
      "edd3f55c1a631258d69cf7a2def9de14000000000000000000000000000000"
      "10");
  // Little-endian addition one byte at a time, with the carry moved into the next byte.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(raw[32 + i]) + static_cast<unsigned char>(l[i]) + carry;
    raw[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  manifest_.signature = to_b64url(raw);
  EXPECT_EQ(failure(), SignatureError::Mismatch);
}

TEST_F(SignedManifest, MalformedSignatureTexts) {
  const std::string good = *manifest_.signature;
  const auto raw = *decode_base64url(good);
  // Swaps '-' for '+' and '_' for '/', the only two characters that differ between the base64url
  // and standard alphabets.
  std::string standard = good;  // the same bytes in standard base64 where it differs
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // A 64-byte signature takes 86 unpadded characters, so 85 characters is a 4n+1 length that no
  // byte count produces. 63 or 65 decoded bytes, surrounding whitespace and padding in the middle
  // must also give Malformed.
  const std::vector<std::string> texts = {
      "",
      to_b64url(raw.substr(0, 63)),
      to_b64url(raw + "x"),
      good + "\n",
      good + " ",
      " " + good,
      good.substr(0, 40) + "=" + good.substr(40),
      good.substr(0, 85),
  };
  for (const auto& text : texts) {
    manifest_.signature = text;
    EXPECT_EQ(failure(), SignatureError::Malformed) << text;
  }
  // Only tested when the signature happens to contain '-' or '_', since otherwise the two texts
  // are equal.
  if (standard != good) {
    manifest_.signature = standard;
    EXPECT_EQ(failure(), SignatureError::Malformed);
  }
  // An absent signature is NotSigned, while the empty string above is Malformed.
  manifest_.signature.reset();
  EXPECT_EQ(failure(), SignatureError::NotSigned);
}

// Padding is optional, only the URL-safe alphabet is accepted, and a final character with nonzero
// unused low bits is refused, so each byte string has exactly one accepted unpadded text.
TEST(Base64Url, StrictDecoding) {
  EXPECT_EQ(decode_base64url("AQID"), std::string("\x01\x02\x03"));
  EXPECT_EQ(decode_base64url("AQI"), std::string("\x01\x02"));
  EXPECT_EQ(decode_base64url("AQI=="), std::string("\x01\x02"));
  EXPECT_EQ(decode_base64url("-_8"), std::string("\xfb\xff"));
  EXPECT_FALSE(decode_base64url("AQJ"));    // unused low bits set
  EXPECT_FALSE(decode_base64url("AQIDB"));  // 4n+1 characters
  EXPECT_FALSE(decode_base64url("+/8"));
  EXPECT_FALSE(decode_base64url("AQ=I"));
  EXPECT_FALSE(decode_base64url("AQ I"));
}

TEST(PublicKey, ParseRules) {
  const std::string point_bytes = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_TRUE(parse_public_key(to_b64url(point_bytes)));
  EXPECT_TRUE(parse_public_key(to_b64url(point_bytes) + "="));
  // y = 2 is not on the curve ((y^2-1)/(dy^2+1) is not a square mod p; checked with python3).
  const std::string not_a_point = std::string(1, '\x02') + std::string(31, '\0');
  // A non-point, 31 and 33 bytes, empty text and text outside the alphabet must all give Malformed
  // and not some other error.
  const std::vector<std::string> malformed = {to_b64url(not_a_point), to_b64url(point_bytes.substr(0, 31)),
                                              to_b64url(point_bytes + "\x01"), "", "not base64!"};
  for (const auto& text : malformed) {
    const auto key = parse_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error(), SignatureError::Malformed);
  }
  // y = 3 is a point of large order (a mixed-order point is a key too).
  EXPECT_TRUE(parse_public_key(to_b64url(std::string(1, '\x03') + std::string(31, '\0'))));
}

// Every encoding of a point of small order, either sign, canonical or not: with one of them as the
// key, a signature of the identity and S = 0 would verify any message. cmake/ReleaseGate.cmake
// refuses the same list at configure.
TEST(PublicKey, SmallOrderRefused) {
  // Sixty 'f' digits plus a two-digit prefix and a two-digit suffix make 64 hex digits, that is 32
  // bytes.
  const std::string ff(60, 'f');
  const std::vector<std::string> small_order = {
      std::string(64, '0'),
      "01" + std::string(62, '0'),
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "ec" + ff + "7f",
      "ed" + ff + "7f",
      "ee" + ff + "7f",
  };
  for (const auto& hex : small_order) {
    // Each encoding is tried as listed and again with the top bit of its last byte set, the sign
    // bit, so neither sign of a small-order point gets through.
    for (const char* last : {"", "+sign"}) {
      std::string bytes = from_hex(hex);
      if (*last) bytes.back() = static_cast<char>(bytes.back() | 0x80);
      const auto key = parse_public_key(to_b64url(bytes));
      ASSERT_FALSE(key) << hex << last;
      EXPECT_EQ(key.error(), SignatureError::Malformed);
    }
  }
}

// The platform key compiled into the build must pass the same parsing rules as any other key.
TEST(PublicKey, PinnedBuildKeyParses) { EXPECT_TRUE(parse_public_key(build::kPlatformKey)); }

struct Rfc8032Case {
  const char* public_key;
  const char* message;
  const char* signature;
};

// Known-answer vectors: each public key goes through base64url and parse_public_key, the same path
// real keys take, before verify_ed25519 checks the signature over the message.
TEST(Ed25519, Rfc8032Vectors) {
  const Rfc8032Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& c : cases) {
    const VerifyingKey key = key_of(to_b64url(from_hex(c.public_key)));
    const std::string message = from_hex(c.message);
    std::string raw = from_hex(c.signature);
    std::array<unsigned char, 64> sig;
    // Relies on each vector's 128 hex digits decoding to exactly the 64 bytes the array holds.
    std::copy(raw.begin(), raw.end(), sig.begin());
    EXPECT_TRUE(verify_ed25519(key, message, sig)) << c.public_key;
    // Flipping one bit at byte 10, inside the R half, must turn a valid signature into an invalid
    // one.
    sig[10] ^= 1;
    EXPECT_FALSE(verify_ed25519(key, message, sig)) << c.public_key;
  }
}

TEST(Ed25519, IdentitySignatureVerifiesNothingUnderARealKey) {
  // R = identity, S = 0 verifies any message only under a key of small order, which parsing
  // refuses; under a real key it is just a wrong signature.
  const VerifyingKey key =
      key_of(to_b64url(from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")));
  std::array<unsigned char, 64> sig{};
  // With the first byte set to one and the other 63 left zero, this is the R = identity, S = 0
  // signature named above.
  sig[0] = 1;
  EXPECT_FALSE(verify_ed25519(key, "anything", sig));
  EXPECT_FALSE(verify_ed25519(key, "", sig));
}

TEST(SignatureErrorText, EnglishTexts) {
  // These texts are in English, unlike the Russian install texts, and are compared byte for byte,
  // including the multibyte character in the mismatch text.
  EXPECT_EQ(signature_error_text(SignatureError::NotSigned), "manifest is not signed");
  EXPECT_EQ(signature_error_text(SignatureError::Malformed), "malformed signature or key");
  EXPECT_EQ(signature_error_text(SignatureError::Mismatch),
            "manifest signature does not match \xE2\x80\x94 files may have been tampered with");
}

}  // namespace
}  // namespace pelmoran::core

// Signatures from the real minisign tool and from an independent Python signer, checked by ours.
#include "updater/minisign.h"

#include <algorithm>
#include <span>

#include <gtest/gtest.h>

#include "pelmoran/build_config.h"
#include "updater/tests/update_server_support.h"

namespace pelmoran::updater {
namespace {

using testing::MinisignTool;

// The literal is split after \x7f because a hex escape takes every hex digit that follows, and
// written as \x7fELF it would run on into the E. The data is 23 leading bytes plus 3000 more, 3023
// in all.
const std::string kData =
    "the new program\n\x7f"
    "ELF\x02\x01\x01" +
    std::string(3000, '\x5a');

// Parses the configured key, then the signature, and prefixes a failure with "key: " or
// "signature: " so a test can tell which step refused. A failure from begin() or finish() is
// passed on without a prefix.
Result<void> check(const std::string& configured_key, const std::string& signature, const std::string& data) {
  auto key = parse_configured_key(configured_key);
  if (!key) return err("key: " + key.error().text());
  auto sig = parse_minisign_signature(signature);
  if (!sig) return err("signature: " + sig.error().text());
  // As the updater checks a package: begin, the data in pieces, finish.
  auto verifier = MinisignVerifier::begin(*key, *sig);
  if (!verifier) return err(std::move(verifier).error());
  // Pieces of 1000 bytes with a shorter last one, so 3023 bytes go in as 1000, 1000, 1000 and 23.
  // Empty data makes no update() call at all, and finish() then runs on a verifier that saw no
  // data, as the empty case below expects.
  for (std::size_t at = 0; at < data.size(); at += 1000) {
    verifier.value().update(std::span<const char>(data).subspan(at, std::min<std::size_t>(1000, data.size() - at)));
  }
  return verifier.value().finish();
}

// Splits on '\n' only and drops any text after the last newline, so a four-line signature file
// gives exactly its four lines. A '\r' stays at the end of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return lines;
}

// at() throws std::out_of_range for an index past the last line, which fails the test instead of
// reading past the end.
std::string line_of(const std::string& text, std::size_t index) { return lines_of(text).at(index); }

class UpdaterMinisign : public ::testing::Test {
 protected:
  // Both key pairs are made once for the whole suite, each by running minisign. other_ supplies a
  // second key whose signatures must be refused under tool_'s key.
  static void SetUpTestSuite() {
    tool_ = new MinisignTool();
    other_ = new MinisignTool();
  }
  static void TearDownTestSuite() {
    delete tool_;
    delete other_;
  }
  static MinisignTool* tool_;
  static MinisignTool* other_;
};
MinisignTool* UpdaterMinisign::tool_ = nullptr;
MinisignTool* UpdaterMinisign::other_ = nullptr;

// The exact text of the parse error for a legacy signature; check() puts "signature: " in front of
// it.
constexpr const char* kLegacyRefused = "a legacy minisign signature; only the prehashed form is accepted";

// The prehashed form, which the release script makes, is accepted; the legacy one is refused
// whoever signed it: the form is not the file's to choose.
TEST_F(UpdaterMinisign, AcceptsTheToolsPrehashedSignaturesOnly) {
  const auto text = tool_->sign(kData);
  auto sig = parse_minisign_signature(text);
  ASSERT_TRUE(sig) << sig.error();
  // This is the default trusted comment of MinisignTool::sign, read back without its "trusted
  // comment: " prefix.
  EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000\tfile:pelmoran-launcher");
  auto checked = check(tool_->configured_key(), text, kData);
  EXPECT_TRUE(checked) << (checked ? "" : checked.error().text());

  auto legacy = parse_minisign_signature(tool_->sign(kData, /*legacy=*/true));
  // The legacy form is already refused by the parser, before any key is involved.
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error().text(), kLegacyRefused);

  // Empty data and Windows line ends.
  auto empty = tool_->sign("");
  EXPECT_TRUE(check(tool_->configured_key(), empty, ""));
  std::string crlf;
  // Every '\n' becomes "\r\n", so each of the four lines ends in a '\r' that parsing has to set
  // aside for the check to pass.
  for (char c : empty) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(check(tool_->configured_key(), crlf, ""));
}

// The development key pinned by this build verifies what its PEM signs (so the two files agree),
// in the prehashed form only.
TEST_F(UpdaterMinisign, DevelopmentKeyVerifiesItsPemSignatures) {
  const testing::fs::path keys = testing::fs::path(PELMORAN_SOURCE_DIR) / "devplatform/keys";
  // The Python signer signs the same data with the development PEM key once in each form; the
  // pinned build key has to accept only the prehashed one.
  for (bool legacy : {false, true}) {
    const auto text =
        testing::python_minisign(keys / "DEVELOPMENT-ONLY-updater-ed25519.pem",
                                 keys / "DEVELOPMENT-ONLY-updater-minisign.pub", kData, legacy, "timestamp:1700000000");
    auto checked = check(std::string(build::kUpdaterPubkey), text, kData);
    if (legacy) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), std::string("signature: ") + kLegacyRefused);
      continue;
    }
    EXPECT_TRUE(checked) << (checked ? "" : checked.error().text());
    // A single appended byte changes the digest, so the same signature fails.
    EXPECT_FALSE(check(std::string(build::kUpdaterPubkey), text, kData + "x"));
  }
}

TEST_F(UpdaterMinisign, RefusesWhatWasNotSignedByTheKey) {
  const auto good = tool_->sign(kData);
  // Rebuilds the text with `line` at `index` and ends every line with '\n', as the signature text
  // is laid out.
  auto replace_line = [](const std::string& text, std::size_t index, const std::string& line) {
    auto lines = lines_of(text);
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  };
  // The other key's signature given our key id: the id matches, the signature does not.
  auto forged = [&] {
    auto theirs = other_->sign(kData);
    auto our_key = parse_configured_key(tool_->configured_key()).value();
    auto sig = parse_minisign_signature(theirs).value();
    // The blob in the order the parser reads it: two algorithm bytes, the eight-byte key id of our
    // key, then the other key's 64-byte signature. The id check passes, so the failure comes from
    // the signature itself.
    std::string blob = "ED" + std::string(our_key.key_id.begin(), our_key.key_id.end()) +
                       std::string(sig.signature.begin(), sig.signature.end());
    return replace_line(theirs, 1, testing::base64(blob));
  }();
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string error;
  };
  // Each case changes one thing against the good signature and expects the exact message of the
  // step that catches it: the data, the key id, the data signature, or the global signature over
  // the trusted comment. In the last case only the fourth line is taken from a signature of the
  // same data under another comment.
  const Case cases[] = {
      {"changed data", good, kData + "!", "the signature does not match the data"},
      {"another key", other_->sign(kData), kData, "signed with another key"},
      {"another key under our id", forged, kData, "the signature does not match the data"},
      {"changed trusted comment", replace_line(good, 2, "trusted comment: timestamp:1800000000"), kData,
       "the trusted comment's signature does not match"},
      {"global signature of another comment", replace_line(good, 3, line_of(tool_->sign(kData, false, "other"), 3)),
       kData, "the trusted comment's signature does not match"},
  };
  for (const auto& c : cases) {
    auto checked = check(tool_->configured_key(), c.signature, c.data);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().text(), c.error) << c.name;
  }
}

TEST(UpdaterMinisignFormat, RefusesMalformedTexts) {
  // A blob of the right shape: "ED", eight key-id bytes and 64 signature bytes, 74 in all, plus a
  // 64-byte global signature. The bytes sign nothing, because only parsing is tested here.
  const std::string sig_blob = testing::base64("ED" + std::string(8, '\1') + std::string(64, '\2'));
  const std::string global = testing::base64(std::string(64, '\3'));
  auto sig = [&](const std::string& first, const std::string& blob, const std::string& third, const std::string& last) {
    return first + "\n" + blob + "\n" + third + "\n" + last + "\n";
  };
  const std::string untrusted = "untrusted comment: x";
  const std::string trusted = "trusted comment: y";
  // The well-formed text is accepted first, so each refusal below comes from its one change.
  ASSERT_TRUE(parse_minisign_signature(sig(untrusted, sig_blob, trusted, global)));
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"three lines", untrusted + "\n" + sig_blob + "\n" + trusted + "\n"},
      {"five lines", sig(untrusted, sig_blob, trusted, global) + "extra\n"},
      {"no untrusted comment", sig("comment: x", sig_blob, trusted, global)},
      {"no trusted comment", sig(untrusted, sig_blob, "comment: y", global)},
      {"short signature", sig(untrusted, testing::base64("ED" + std::string(70, '\1')), trusted, global)},
      {"signature not base64", sig(untrusted, sig_blob.substr(0, 60) + "*" + sig_blob.substr(61), trusted, global)},
      {"short global signature", sig(untrusted, sig_blob, trusted, testing::base64(std::string(63, '\3')))},
      {"trailing text", sig(untrusted, sig_blob + " ", trusted, global)},
      {"unknown algorithm", sig(untrusted, testing::base64("XY" + std::string(72, '\1')), trusted, global)},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_minisign_signature(c.text)) << c.name;

  // A public key blob is "Ed", an eight-byte key id and 32 key bytes, 42 in all. The refused texts
  // lack the comment line, use "ED", or carry one byte fewer, and the last two also lack a final
  // newline.
  const std::string key_line = testing::base64("Ed" + std::string(40, '\4'));
  EXPECT_TRUE(parse_minisign_key("untrusted comment: k\n" + key_line + "\n"));
  EXPECT_FALSE(parse_minisign_key(key_line + "\n"));
  EXPECT_FALSE(parse_minisign_key("untrusted comment: k\n" + testing::base64("ED" + std::string(40, '\4'))));
  EXPECT_FALSE(parse_minisign_key("untrusted comment: k\n" + testing::base64("Ed" + std::string(39, '\4'))));
  EXPECT_FALSE(parse_configured_key("not base64!"));
  EXPECT_TRUE(parse_configured_key(std::string(build::kUpdaterPubkey)));
}

}  // namespace
}  // namespace pelmoran::updater

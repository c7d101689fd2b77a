/*
 * Parses minisign key and signature files and checks their signatures with libsodium. The parsers
 * split the text into lines, demand the exact line count and comment prefixes, and decode each
 * Base64 line into a fixed-size buffer whose fields are copied out by offset. MinisignVerifier
 * hashes the streamed data with BLAKE2b-512. At finish it checks the data signature over that
 * digest and then the trusted comment. A verifier is made by begin, fed by update and closed by
 * one finish.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ports/sodium.h"

namespace pelmoran::updater {
namespace {

using ports::sodium_ready;

// Exactly `size` bytes from standard Base64 (with padding), nothing else on the line.
bool decode_exact(std::string_view text, unsigned char* out, std::size_t size) {
  std::size_t written = 0;
  const char* end = nullptr;
  // Passing `size` as the capacity makes longer input fail. The length and end checks reject
  // shorter data and trailing characters where the decoder stopped early.
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) !=
      0) {
    return false;
  }
  return written == size && end == text.data() + text.size();
}

// Lines without their end ("\n" or "\r\n"); a final line end does not add an empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto at = text.find('\n');
    auto line = text.substr(0, at);
    // A "\r\n" ending loses its '\r' too; for example, "a\r\nb\n" gives "a" and "b".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return err(std::string("not a minisign public key"));
  // 2 algorithm bytes + 8 key id + 32 key = 42; the key id starts at offset 2 and the key at
  // offset 10.
  std::array<unsigned char, 42> raw{};
  if (!decode_exact(lines[1], raw.data(), raw.size())) return err(std::string("not a minisign public key"));
  if (raw[0] != 'E' || raw[1] != 'd') return err(std::string("the public key is not an Ed25519 key"));
  MinisignKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<MinisignKey> parse_configured_key(std::string_view base64_of_file) {
  // Base64 decodes to fewer bytes than its text has characters, so the text's length is enough
  // capacity.
  std::string file(base64_of_file.size(), '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), base64_of_file.data(),
                        base64_of_file.size(), nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64_of_file.data() + base64_of_file.size()) {
    return err(std::string("not a minisign public key"));
  }
  file.resize(written);
  return parse_minisign_key(file);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const std::string bad = "not a minisign signature";
  const auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return err(bad);
  // 2 algorithm + 8 key id + 64 signature = 74 bytes.
  std::array<unsigned char, 74> raw{};
  MinisignSignature sig;
  if (!decode_exact(lines[1], raw.data(), raw.size())) return err(bad);
  if (!decode_exact(lines[3], sig.global_signature.data(), sig.global_signature.size())) return err(bad);
  // The form is this build's, not the file's: the algorithm bytes are signed by nothing.
  if (raw[0] == 'E' && raw[1] == 'd') {
    return err(std::string("a legacy minisign signature; only the prehashed form is accepted"));
  }
  if (raw[0] != 'E' || raw[1] != 'D') return err(std::string("unknown minisign signature algorithm"));
  std::copy_n(raw.begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw.begin() + 10, 64, sig.signature.begin());
  // The comment is everything after the prefix on its line, and it is trusted only once
  // verify_trusted_comment passes.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  return sig;
}

Result<void> verify_trusted_comment(const MinisignKey& key, const MinisignSignature& signature) {
  sodium_ready();
  if (signature.key_id != key.key_id) return err(std::string("signed with another key"));
  // Built as one buffer because crypto_sign_verify_detached takes the whole message at once.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.public_key.data()) != 0) {
    return err(std::string("the trusted comment's signature does not match"));
  }
  return {};
}

MinisignVerifier::MinisignVerifier(const MinisignKey& key, const MinisignSignature& signature)
    : key_(key), signature_(signature), digest_(std::make_unique<crypto_generichash_state>()) {
  // No key and a 64-byte output: the plain BLAKE2b-512 digest that the "ED" form signs.
  crypto_generichash_init(digest_.get(), nullptr, 0, crypto_generichash_BYTES_MAX);
}

Result<MinisignVerifier> MinisignVerifier::begin(const MinisignKey& key, const MinisignSignature& signature) {
  sodium_ready();
  if (signature.key_id != key.key_id) return err(std::string("signed with another key"));
  return MinisignVerifier(key, signature);
}

void MinisignVerifier::update(std::span<const char> piece) {
  crypto_generichash_update(digest_.get(), reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

Result<void> MinisignVerifier::finish() {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(digest_.get(), digest.data(), digest.size());
  // The data signature is checked first. The trusted comment is checked only when it passes, so
  // the two error messages tell the failures apart.
  if (crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.public_key.data()) !=
      0) {
    return err(std::string("the signature does not match the data"));
  }
  return verify_trusted_comment(key_, signature_);
}

}  // namespace pelmoran::updater

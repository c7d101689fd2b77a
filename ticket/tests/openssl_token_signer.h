/*
 * A test helper that builds signed compact tokens outside the code under test. A TempDir holds the
 * private key and scratch files for the signer's lifetime. OpensslSigner runs the openssl command
 * for each key and signature step, passing data through files in that folder. token_from_text
 * base64url-encodes the exact header and claims texts, so tests can sign duplicate keys or odd
 * number forms that a JSON dump would never produce. Any failing command throws.
 */
#pragma once
// An independent token signer for tests: an Ed25519 key made by the openssl command and
// signatures made by `openssl pkeyutl -sign -rawin`, so that the check is not tested against
// its own code.
#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelmoran::testing {

inline std::string read_binary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_binary(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string b64url(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // sodium_base64_ENCODED_LEN counts the closing NUL that sodium_bin2base64 writes, so the string
  // is cut at that NUL.
  out.resize(out.find('\0'));
  return out;
}

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer; on failure
    // the object is never made and nothing is removed.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class OpensslSigner {
 public:
  // A fresh key pair.
  OpensslSigner() {
    run("openssl genpkey -algorithm ed25519 -out '" + key_.string() + "'");
    derive_public_key();
  }
  // An existing private key (PEM).
  explicit OpensslSigner(const std::filesystem::path& pem) {
    // The target sits in a new folder, so it does not exist yet and copy_file does not meet a
    // clash.
    std::filesystem::copy_file(pem, key_);
    derive_public_key();
  }

  // 43 base64url characters.
  const std::string& public_key() const { return public_key_; }

  // The 64-byte Ed25519 signature of `message`.
  std::string sign(std::string_view message) const {
    const auto in = dir_.path() / "message.bin";
    const auto out = dir_.path() / "signature.bin";
    write_binary(in, message);
    // The signature goes to a fixed file name, so each call overwrites the previous message and
    // signature files.
    run("openssl pkeyutl -sign -rawin -inkey '" + key_.string() + "' -in '" + in.string() + "' -out '" + out.string() +
        "'");
    return read_binary(out);
  }

  // header.payload.signature from the exact JSON texts.
  std::string token_from_text(std::string_view header_json, std::string_view claims_json) const {
    const std::string signed_part = b64url(header_json) + "." + b64url(claims_json);
    // Only "header.payload" is signed, and the signature is then appended as a third base64url
    // part.
    return signed_part + "." + b64url(sign(signed_part));
  }

  std::string token(const nlohmann::json& header, const nlohmann::json& claims) const {
    return token_from_text(header.dump(), claims.dump());
  }

 private:
  void derive_public_key() {
    const auto der = dir_.path() / "pub.der";
    run("openssl pkey -in '" + key_.string() + "' -pubout -outform DER -out '" + der.string() + "'");
    const std::string spki = read_binary(der);
    // An Ed25519 public key in SubjectPublicKeyInfo DER is a 12-byte prefix followed by the 32 key
    // bytes, 44 bytes in all; any other size means the output is not in that form.
    if (spki.size() != 44) throw std::runtime_error("unexpected public key encoding");
    public_key_ = b64url(std::string_view(spki).substr(12));
  }

  static void run(const std::string& command) {
    // A nonzero status from std::system means the command failed or could not run; stderr is
    // discarded, so the thrown message carries only the command.
    if (std::system((command + " 2>/dev/null").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  TempDir dir_;
  // Members are initialised in declaration order, so dir_ must stay declared before key_, whose
  // path depends on it.
  std::filesystem::path key_ = dir_.path() / "key.pem";
  std::string public_key_;
};

}  // namespace pelmoran::testing

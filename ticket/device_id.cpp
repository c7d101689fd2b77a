/*
 * Derives the device identifier by hashing the machine identity with SHA-256 behind a versioned
 * prefix. It keeps the first 16 of the 32 digest bytes as 32 hex digits after "dev-". Both
 * machine_device_id overloads only read the identity, from the default source or through a given
 * reader, and pass it to device_id_from_identity.
 */
#include "ticket/device_id.h"

#include <array>

#include <openssl/evp.h>

#include "base/hex.h"
#include "base/utf8.h"

namespace pelmoran::ticket {
namespace {

constexpr std::string_view kPrefix = "pelmoran-device-v1:";
constexpr std::string_view kUnknownMachine = "unknown-machine";

}  // namespace

std::string device_id_from_identity(const std::optional<std::string>& identity) {
  std::string input(kPrefix);
  // Invalid UTF-8 in the identity hashes as U+FFFD.
  input += identity ? utf8_lossy(*identity) : std::string(kUnknownMachine);

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);

  return "dev-" + to_hex(std::span(digest).first(16));
}

std::string machine_device_id(const ports::IdentityFileReader& read_file) {
  return device_id_from_identity(ports::read_machine_identity(read_file));
}

std::string machine_device_id() { return device_id_from_identity(ports::read_machine_identity()); }

}  // namespace pelmoran::ticket

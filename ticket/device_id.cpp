#include "ticket/device_id.h"

#include <array>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "base/hex.h"

namespace pelmoran::ticket {
namespace {

constexpr std::string_view kPrefix = "pelmoran-device-v1:";
constexpr std::string_view kUnknownMachine = "unknown-machine";

// Invalid UTF-8 becomes U+FFFD, as the JSON writer does when asked to replace.
std::string valid_utf8(const std::string& bytes) {
  const std::string quoted =
      nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

}  // namespace

std::string device_id_from_identity(const std::optional<std::string>& identity) {
  std::string input(kPrefix);
  input += identity ? valid_utf8(*identity) : std::string(kUnknownMachine);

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

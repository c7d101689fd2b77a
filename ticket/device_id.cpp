#include "ticket/device_id.h"

#include <array>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace pelmoran::ticket {
namespace {

constexpr std::string_view kPrefix = "pelmoran-device-v1:";
constexpr std::string_view kUnknownMachine = "unknown-machine";
constexpr std::array<const char*, 2> kIdentityFiles = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Invalid UTF-8 becomes U+FFFD, as the JSON writer does when asked to replace.
std::string valid_utf8(const std::string& bytes) {
  const std::string quoted =
      nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

}  // namespace

std::optional<std::string> read_machine_identity(const IdentityFileReader& read_file) {
  for (const char* path : kIdentityFiles) {
    std::optional<std::string> text = read_file(path);
    if (!text) continue;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\0')) text->pop_back();
    if (text->empty()) continue;
    return valid_utf8(*text);
  }
  return std::nullopt;
}

std::string device_id_from_identity(const std::optional<std::string>& identity) {
  std::string input(kPrefix);
  input += identity ? std::string_view(*identity) : kUnknownMachine;

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "dev-";
  for (std::size_t i = 0; i < 16; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0x0f];
  }
  return id;
}

std::string machine_device_id(const IdentityFileReader& read_file) {
  return device_id_from_identity(read_machine_identity(read_file));
}

std::string machine_device_id() { return machine_device_id(read_whole_file); }

}  // namespace pelmoran::ticket

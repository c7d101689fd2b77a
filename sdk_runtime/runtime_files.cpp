#include "sdk_runtime/runtime_files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>

namespace pelmoran::sdk_runtime {

std::shared_mutex& runtime_disk_lock() {
  static std::shared_mutex lock;
  return lock;
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return err(Error::io(errno));
  return {};
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace pelmoran::sdk_runtime

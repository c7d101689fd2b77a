/*
 * Keeps the runtime disk lock as one function-local static, created on first use and shared by
 * every caller in the process, and wraps rename and SHA-256 hashing.
 */
#include "sdk_runtime/runtime_files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>

#include "base/hex.h"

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
  // SHA-256 sets length to 32, so the text is 64 digits.
  return to_hex({digest, length});
}

}  // namespace pelmoran::sdk_runtime

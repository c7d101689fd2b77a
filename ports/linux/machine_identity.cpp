/*
 * Reads the machine's identity from the first of two files that yields non-empty text once
 * trailing newlines and NULs are cut off. The file reader can be passed in, so other callers can
 * supply the files' contents.
 */
#include "ports/machine_identity.h"

#include <array>

#include "ports/files.h"

namespace pelmoran::ports {
namespace {

constexpr std::array<const char*, 2> kIdentityFiles = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

// A machine-id file holds 33 bytes; anything far larger is not one.
constexpr std::size_t kMaxIdentityBytes = 4096;

}  // namespace

std::optional<std::string> read_machine_identity(const IdentityFileReader& read_file) {
  for (const char* path : kIdentityFiles) {
    std::optional<std::string> text = read_file(path);
    if (!text) continue;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\0')) text->pop_back();
    // A file holding only newlines or NULs counts as absent, and the next path is tried.
    if (text->empty()) continue;
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> read_machine_identity() {
  return read_machine_identity([](const std::string& path) -> std::optional<std::string> {
    auto text = read_file(path, kMaxIdentityBytes);
    if (!text) return std::nullopt;
    return std::move(text).value();
  });
}

}  // namespace pelmoran::ports

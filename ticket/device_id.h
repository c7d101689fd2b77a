#pragma once
// The device identifier: "dev-" and 32 lower-case hex digits, derived from the machine identity
// (/etc/machine-id, then /var/lib/dbus/machine-id) so that the identity itself never leaves the
// machine. Stable across restarts and shared by every user of the machine.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmoran::ticket {

// Reads a whole file; nullopt when it cannot be read.
using IdentityFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The machine identity text, or nullopt when no identity file gives one. The file's line
// terminator (and any trailing NUL) is not part of the identity; an empty file counts as missing.
std::optional<std::string> read_machine_identity(const IdentityFileReader& read_file);

// SHA-256 of "pelmoran-device-v1:" + identity ("unknown-machine" when absent), first 16 bytes
// as hex, "dev-" in front.
std::string device_id_from_identity(const std::optional<std::string>& identity);

// Never fails and caches nothing: every call reads the identity again.
std::string machine_device_id();
std::string machine_device_id(const IdentityFileReader& read_file);

}  // namespace pelmoran::ticket

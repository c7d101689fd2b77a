#pragma once
// The identity of this machine, the same for every user and across restarts. It only ever leaves
// the machine hashed (ticket/device_id.h).
#include <functional>
#include <optional>
#include <string>

namespace pelmoran::ports {

// Reads a whole file; nullopt when it cannot be read.
using IdentityFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The identity text (/etc/machine-id, then /var/lib/dbus/machine-id), or nullopt when no
// identity file gives one. The file's line terminator (and any trailing NUL) is not part of the
// identity; an empty file counts as missing.
std::optional<std::string> read_machine_identity(const IdentityFileReader& read_file);
std::optional<std::string> read_machine_identity();

}  // namespace pelmoran::ports

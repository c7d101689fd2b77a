#pragma once
// The device identifier: "dev-" and 32 lower-case hex digits, derived from the machine identity
// (ports/machine_identity.h) so that the identity itself never leaves the machine. Stable across
// restarts and shared by every user of the machine.
#include <optional>
#include <string>

#include "ports/machine_identity.h"

namespace pelmoran::ticket {

// SHA-256 of "pelmoran-device-v1:" + identity ("unknown-machine" when absent), first 16 bytes
// as hex, "dev-" in front. An identity that is not UTF-8 has each bad sequence replaced first.
std::string device_id_from_identity(const std::optional<std::string>& identity);

// Never fails and caches nothing: every call reads the identity again.
std::string machine_device_id();
std::string machine_device_id(const ports::IdentityFileReader& read_file);

}  // namespace pelmoran::ticket

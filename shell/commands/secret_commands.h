#pragma once
// The page's small secret store: secret_get, secret_set and secret_delete on the desktop's
// credential store (ports/secret_store.h). One secret is one entry of the service named by the
// application's identifier ("com.pelmoran.launcher") under the page's key. Without a reachable
// store the commands fail: there is no plain-file fallback.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/app_config.h"
#include "ports/secret_store.h"
#include "shell/command_call.h"

namespace pelmoran::shell {

inline constexpr std::string_view kSecretService = config::kIdentifier;

// Limits of the credential store the page was written against, kept so that a secret that
// works on one platform works on every platform.
inline constexpr std::size_t kMaxSecretKeyBytes = 513;       // UTF-8 bytes
inline constexpr std::size_t kMaxSecretValueUnits = 1280;    // UTF-16 code units
inline constexpr std::size_t kMaxSecretTargetBytes = 32767;  // key + "." + service

// Bodies of the three commands: the value (nullopt when there is none), or nothing; a failure
// is the plain text that rejects the page's call.
Result<std::optional<std::string>> secret_get(ports::SecretStore& store, const std::string& key);
Result<void> secret_set(ports::SecretStore& store, const std::string& key, const std::string& value);
Result<void> secret_delete(ports::SecretStore& store, const std::string& key);

// The bodies: `key` (then `value`), then the store the host lends.
CommandResult secret_get_command(CommandCall& call);
CommandResult secret_set_command(CommandCall& call);
CommandResult secret_delete_command(CommandCall& call);

// Number of UTF-16 code units of UTF-8 text (a character outside the BMP counts twice).
std::size_t utf16_length(std::string_view utf8);

}  // namespace pelmoran::shell

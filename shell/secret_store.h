#pragma once
// The page's small secret store on the desktop's Secret Service (libsecret, default collection).
// One secret is one item with the attributes service = "com.pelmoran.launcher" and
// username = the page's key, so `secret-tool lookup service com.pelmoran.launcher username KEY`
// finds it. There is no plain-file fallback: without a reachable store the commands fail.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelmoran::shell {

inline constexpr std::string_view kSecretService = "com.pelmoran.launcher";
inline constexpr std::string_view kSecretServiceAttribute = "service";
inline constexpr std::string_view kSecretKeyAttribute = "username";

// Limits of the credential store the page was written against, kept so that a secret that
// works on one platform works on every platform.
inline constexpr std::size_t kMaxSecretKeyBytes = 513;        // UTF-8 bytes
inline constexpr std::size_t kMaxSecretValueUnits = 1280;     // UTF-16 code units
inline constexpr std::size_t kMaxSecretTargetBytes = 32767;   // key + "." + service

// Either the stored value (nullopt when there is none) or the error text.
using SecretLookup = std::variant<std::optional<std::string>, std::string>;

// Bodies of secret_get, secret_set and secret_delete: the value or null for secret_get, nothing
// (null) for the others, or the plain error text that rejects the page's call.
SecretLookup secret_get(const std::string& key);
std::optional<std::string> secret_set(const std::string& key, const std::string& value);
std::optional<std::string> secret_delete(const std::string& key);

// The same for any service name.
SecretLookup credential_get(std::string_view service, const std::string& key);
std::optional<std::string> credential_set(std::string_view service, const std::string& key,
                                          const std::string& value);
std::optional<std::string> credential_delete(std::string_view service, const std::string& key);

// Number of UTF-16 code units of UTF-8 text (a character outside the BMP counts twice).
std::size_t utf16_length(std::string_view utf8);

}  // namespace pelmoran::shell

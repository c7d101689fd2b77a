/*
 * Stores, looks up and deletes UTF-8 secrets in the desktop Secret Service through libsecret's
 * synchronous calls. Each public call first passes service and key to make_entry, which enforces
 * the length limits and builds the item label. It then hands service and key to libsecret as the
 * two schema attributes. A libsecret GError becomes plain text in storage_error, which frees it
 * and picks the prefix by whether the store could be reached. A lookup returns a value only when
 * its bytes are valid UTF-8, and embedded NUL bytes are allowed.
 */
#include "shell/secret_store.h"

#include <cstring>
#include <utility>

#include <libsecret/secret.h>

namespace pelmoran::shell {
namespace {

// Items carry our two attributes; xdg:schema is not matched, so items that another client
// (secret-tool, a previous version) stored under the same attributes are found too.
const SecretSchema* schema() {
  // A static local is initialised once, on the first call, so every call gets the same pointer for
  // the life of the process. The memset leaves the unused attribute slots zeroed, and the zeroed
  // name ends libsecret's attribute list after the two entries set here.
  static const SecretSchema value = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "com.pelmoran.launcher.Secret";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {kSecretServiceAttribute.data(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {kSecretKeyAttribute.data(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// For example, too_long("user", 513) gives "Attribute 'user' is longer than platform limit of 513
// chars".
std::string too_long(std::string_view attribute, std::size_t limit) {
  return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
         std::to_string(limit) + " chars";
}

// The item's label, also the name that the key limits are checked against.
struct Entry {
  std::string service;
  std::string key;
  // key + "." + service: key "token" with service "com.pelmoran.launcher" gives
  // "token.com.pelmoran.launcher".
  std::string target;
};

// The key is checked before the target is built, and its error names the attribute "user". With a
// key of at most 513 bytes, only a very long service can push the target past 32767 bytes.
std::variant<Entry, std::string> make_entry(std::string_view service, const std::string& key) {
  if (key.size() > kMaxSecretKeyBytes) return too_long("user", kMaxSecretKeyBytes);
  Entry entry{std::string(service), key, key + "." + std::string(service)};
  if (entry.target.empty()) return std::string("Attribute target is invalid: cannot be empty");
  if (entry.target.size() > kMaxSecretTargetBytes) return too_long("target", kMaxSecretTargetBytes);
  return entry;
}

// Dereferences `error`, so callers pass it only when libsecret set it. A locked store, a missing
// object, any GIO error and the listed D-Bus errors count as unreachable. Every other error counts
// as a failure of the store itself.
bool store_unreachable(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  if (error->domain == G_IO_ERROR) return true;  // no session bus, connection lost
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_BAD_ADDRESS:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Takes ownership of `error`. Its message names the failure, never the secret.
std::string storage_error(GError* error) {
  // A G_DBUS_ERROR_SERVICE_UNKNOWN with message "X" gives "Couldn't access platform secure
  // storage: X". The message is copied before g_error_free.
  std::string text = store_unreachable(error) ? "Couldn't access platform secure storage: "
                                              : "Platform secure storage failure: ";
  text += error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

// UTF-8 that may hold U+0000 (g_utf8_validate stops at a NUL byte).
bool valid_utf8(const char* data, std::size_t size) {
  while (size > 0) {
    const void* nul = std::memchr(data, '\0', size);
    const std::size_t run = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : size;
    if (run > 0 && !g_utf8_validate(data, static_cast<gssize>(run), nullptr)) return false;
    if (nul == nullptr) break;
    data += run + 1;
    size -= run + 1;
  }
  return true;
}

}  // namespace

// Counts per byte, so it assumes well-formed UTF-8. "a€😀" has 'a' as 1 unit, the three bytes of €
// as 1, and the four bytes of 😀 as 2 (lead byte 0xF0), giving 4.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) != 0x80) ++units;  // each lead byte starts a character
    if (byte >= 0xf0) ++units;           // four-byte characters need a surrogate pair
  }
  return units;
}

// Index 0 of SecretLookup is the value (nullopt when no item matches) and index 1 is the error
// text.
SecretLookup credential_get(std::string_view service, const std::string& key) {
  auto entry = make_entry(service, key);
  if (auto* error = std::get_if<std::string>(&entry)) {
    return SecretLookup(std::in_place_index<1>, std::move(*error));
  }
  const Entry& e = std::get<Entry>(entry);

  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &error, kSecretServiceAttribute.data(), e.service.c_str(),
      kSecretKeyAttribute.data(), e.key.c_str(), nullptr);
  if (error != nullptr) {
    // A value returned together with an error is still released.
    if (value != nullptr) secret_value_unref(value);
    return SecretLookup(std::in_place_index<1>, storage_error(error));
  }
  if (value == nullptr) return SecretLookup(std::in_place_index<0>, std::nullopt);

  gsize length = 0;
  // Hands the bytes over and drops the value's reference, so `value` must not be used after this.
  // A null result gets the same text as invalid UTF-8.
  gchar* bytes = secret_value_unref_to_password(value, &length);  // wiped by secret_password_free
  if (bytes == nullptr) {
    return SecretLookup(std::in_place_index<1>, std::string("Data is not UTF-8 encoded"));
  }
  // The result starts as the error and becomes the value only after validation. The bytes are
  // copied into the std::string before secret_password_free runs, so both paths free them once.
  SecretLookup result(std::in_place_index<1>, std::string("Data is not UTF-8 encoded"));
  if (valid_utf8(bytes, length)) result.emplace<0>(std::string(bytes, length));
  secret_password_free(bytes);
  return result;
}

std::optional<std::string> credential_set(std::string_view service, const std::string& key,
                                          const std::string& value) {
  auto entry = make_entry(service, key);
  if (auto* error = std::get_if<std::string>(&entry)) return std::move(*error);
  const Entry& e = std::get<Entry>(entry);
  // The limit counts UTF-16 code units, while the message reports bytes: 1280 × 2 = 2560.
  if (utf16_length(value) > kMaxSecretValueUnits) {
    return too_long("password encoded as UTF-16", kMaxSecretValueUnits * 2);
  }

  // libsecret copies the value into its own non-pageable memory and wipes it when released.
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  GError* error = nullptr;
  // Stores under the default collection with the target as label. libsecret updates an item whose
  // attributes already match instead of adding a second one.
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, e.target.c_str(), secret, nullptr, &error,
      kSecretServiceAttribute.data(), e.service.c_str(), kSecretKeyAttribute.data(), e.key.c_str(),
      nullptr);
  // Released before the results are checked, so every return path drops the reference.
  secret_value_unref(secret);
  if (error != nullptr) return storage_error(error);
  // FALSE with no GError still counts as a failure here.
  if (!stored) return std::string("Platform secure storage failure: the item was not stored");
  return std::nullopt;
}

std::optional<std::string> credential_delete(std::string_view service, const std::string& key) {
  auto entry = make_entry(service, key);
  if (auto* error = std::get_if<std::string>(&entry)) return std::move(*error);
  const Entry& e = std::get<Entry>(entry);

  GError* error = nullptr;
  // FALSE without an error means nothing was stored: that is success too.
  secret_password_clear_sync(schema(), nullptr, &error, kSecretServiceAttribute.data(),
                             e.service.c_str(), kSecretKeyAttribute.data(), e.key.c_str(), nullptr);
  // Only a GError counts as failure. A missing item gives nullopt, as a deleted one does.
  if (error != nullptr) return storage_error(error);
  return std::nullopt;
}

// The secret_* functions are the credential_* ones with the service fixed to kSecretService.
SecretLookup secret_get(const std::string& key) { return credential_get(kSecretService, key); }

std::optional<std::string> secret_set(const std::string& key, const std::string& value) {
  return credential_set(kSecretService, key, value);
}

std::optional<std::string> secret_delete(const std::string& key) {
  return credential_delete(kSecretService, key);
}

}  // namespace pelmoran::shell

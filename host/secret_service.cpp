#include "host/secret_service.h"

#include <libsecret/secret.h>

#include <cstring>
#include <string>

#include "ports/session_bus.h"

namespace pelmoran::host {
namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kKeyAttribute = "username";

// Items carry our two attributes; xdg:schema is not matched, so items that another client
// (secret-tool, a previous version) stored under the same attributes are found too.
const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "com.pelmoran.launcher.Secret";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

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
      case G_DBUS_ERROR_BAD_ADDRESS: return true;
      default: return false;
    }
  }
  return false;
}

// The session bus set aside at start-up, silent since: the store is out of reach until it answers.
// Said before libsecret is asked, whose error would name the address that stands in for no bus.
constexpr const char* kBusSilent = "Couldn't access platform secure storage: the session bus does not answer";

// Takes ownership of `error`. Its message names the failure, never the secret.
std::string storage_error(GError* error) {
  std::string text =
      store_unreachable(error) ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ";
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

Result<std::optional<std::string>> SecretService::lookup(const ports::SecretEntry& entry) {
  if (ports::session_bus_set_aside()) return err(std::string(kBusSilent));
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &error, kServiceAttribute, entry.service.c_str(), kKeyAttribute, entry.key.c_str(), nullptr);
  if (error != nullptr) {
    if (value != nullptr) secret_value_unref(value);
    return err(storage_error(error));
  }
  if (value == nullptr) return std::optional<std::string>();

  gsize length = 0;
  gchar* bytes = secret_value_unref_to_password(value, &length);  // wiped by secret_password_free
  if (bytes == nullptr) return err(std::string("Data is not UTF-8 encoded"));
  Result<std::optional<std::string>> result = err(std::string("Data is not UTF-8 encoded"));
  if (valid_utf8(bytes, length)) result = std::optional<std::string>(std::string(bytes, length));
  secret_password_free(bytes);
  return result;
}

Result<void> SecretService::store(const ports::SecretEntry& entry, std::string_view value) {
  if (ports::session_bus_set_aside()) return err(std::string(kBusSilent));
  // libsecret copies the value into its own non-pageable memory and wipes it when released.
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, entry.label.c_str(), secret, nullptr, &error, kServiceAttribute,
      entry.service.c_str(), kKeyAttribute, entry.key.c_str(), nullptr);
  secret_value_unref(secret);
  if (error != nullptr) return err(storage_error(error));
  if (!stored) return err(std::string("Platform secure storage failure: the item was not stored"));
  return {};
}

Result<void> SecretService::remove(const ports::SecretEntry& entry) {
  if (ports::session_bus_set_aside()) return err(std::string(kBusSilent));
  GError* error = nullptr;
  // FALSE without an error means nothing was stored: that is success too.
  secret_password_clear_sync(schema(), nullptr, &error, kServiceAttribute, entry.service.c_str(), kKeyAttribute,
                             entry.key.c_str(), nullptr);
  if (error != nullptr) return err(storage_error(error));
  return {};
}

}  // namespace pelmoran::host

/*
 * Turns a page key into a credential-store entry and passes get, set and delete on to the lent
 * store. The entry uses the application identifier as service, the key as user, and "key.service"
 * as label. Key, label and value lengths are checked against fixed limits before the store is
 * touched. Each command decodes its arguments and the store, then wraps the Result as a
 * CommandResult.
 */
#include "shell/commands/secret_commands.h"

namespace pelmoran::shell {
namespace {

std::string too_long(std::string_view attribute, std::size_t limit) {
  return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " + std::to_string(limit) +
         " chars";
}

// The entry of `key`, its label also the name that the key limits are checked against.
Result<ports::SecretEntry> make_entry(const std::string& key) {
  // The key limit counts UTF-8 bytes, not characters, so 200 three-byte characters (600 bytes) are
  // refused.
  if (key.size() > kMaxSecretKeyBytes) return err(too_long("user", kMaxSecretKeyBytes));
  // Example: the key "token" gives user "token" and label "token." followed by the service
  // identifier.
  ports::SecretEntry entry{std::string(kSecretService), key, key + "." + std::string(kSecretService)};
  if (entry.label.empty()) return err(std::string("Attribute target is invalid: cannot be empty"));
  // The target limit applies to the whole label: key, dot and service together.
  if (entry.label.size() > kMaxSecretTargetBytes) return err(too_long("target", kMaxSecretTargetBytes));
  return entry;
}

}  // namespace

// Counts one unit per lead byte and one more for four-byte leads. "€" (E2 82 AC) has one lead
// byte, so 1 unit. A four-byte emoji starting F0 gives 1 + 1 = 2 units.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) != 0x80) ++units;  // each lead byte starts a character
    if (byte >= 0xf0) ++units;           // four-byte characters need a surrogate pair
  }
  return units;
}

Result<std::optional<std::string>> secret_get(ports::SecretStore& store, const std::string& key) {
  auto entry = make_entry(key);
  if (!entry) return err(std::move(entry).error());
  // The store's answer is passed through as-is: a nullopt value when the key has no entry.
  return store.lookup(*entry);
}

Result<void> secret_set(ports::SecretStore& store, const std::string& key, const std::string& value) {
  auto entry = make_entry(key);
  if (!entry) return err(std::move(entry).error());
  // The message states the limit in bytes of UTF-16, 1280 × 2 = 2560, while the check counts code
  // units.
  if (utf16_length(value) > kMaxSecretValueUnits) {
    return err(too_long("password encoded as UTF-16", kMaxSecretValueUnits * 2));
  }
  return store.store(*entry, value);
}

Result<void> secret_delete(ports::SecretStore& store, const std::string& key) {
  auto entry = make_entry(key);
  if (!entry) return err(std::move(entry).error());
  return store.remove(*entry);
}

CommandResult secret_get_command(CommandCall& call) {
  return inputs(call.args().text("key"), call.secrets()).then([](const std::string& key, ports::SecretStore& secrets) {
    return CommandResult::from(secret_get(secrets, key));
  });
}

CommandResult secret_set_command(CommandCall& call) {
  return inputs(call.args().text("key"), call.args().text("value"), call.secrets())
      .then([](const std::string& key, const std::string& value, ports::SecretStore& secrets) {
        return CommandResult::from(secret_set(secrets, key, value));
      });
}

CommandResult secret_delete_command(CommandCall& call) {
  return inputs(call.args().text("key"), call.secrets()).then([](const std::string& key, ports::SecretStore& secrets) {
    return CommandResult::from(secret_delete(secrets, key));
  });
}

}  // namespace pelmoran::shell

/*
 * Reads a command's named arguments from the page's payload and turns every failure into the full
 * "invalid args" answer text. `find` fetches the member. It fails on a bytes payload, on a payload
 * that is not an object, and on a missing key. Each typed reader then checks the member's JSON
 * type through `typed` before converting it. `optional_text` alone turns a missing key or null
 * into none, and `any` passes on whatever value is found.
 */
#include "shell/command_args.h"

#include "base/strict_json.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;

// The value of `key` as `expected`, or the reader's type error.
template <class T>
Result<T> typed(const std::string& command, std::string_view key, const json& value, bool is_type,
                std::string_view expected) {
  // The caller has already tested the type, so get<T> runs only on a value of the right kind. A
  // mismatch reports what was found against the expected kind.
  if (!is_type) {
    return err(Error::other(invalid_args_text(command, key, invalid_type(describe_unexpected(value), expected))));
  }
  return value.get<T>();
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

Result<const json*> CommandArgs::find(std::string_view key) const {
  // A bytes payload has no keys, so every keyed read fails with this explanation.
  if (std::holds_alternative<RawBytes>(payload_)) {
    return err(Error::other(invalid_args_text(command_, key,
                                              "command " + command_ + " expected a value for key " + std::string(key) +
                                                  " but the IPC call used a bytes payload")));
  }
  const auto& object = std::get<json>(payload_);
  // Any payload that is not an object, an array for example, ends in the missing-key error below.
  if (object.is_object()) {
    if (auto it = object.find(key); it != object.end()) return &*it;
  }
  return err(Error::other(
      invalid_args_text(command_, key, "command " + command_ + " missing required key " + std::string(key))));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const auto value = find(key);
  if (!value) return err(value.error());
  return typed<std::string>(command_, key, *value.value(), value.value()->is_string(), "a string");
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const auto value = find(key);
  if (!value) {
    // Only a missing key reads as none; a bytes payload is still an error.
    if (std::holds_alternative<RawBytes>(payload_)) return err(value.error());
    return std::optional<std::string>();
  }
  // An explicit null reads as none, the same as an absent key.
  if (value.value()->is_null()) return std::optional<std::string>();
  auto text = typed<std::string>(command_, key, *value.value(), value.value()->is_string(), "a string");
  if (!text) return err(std::move(text).error());
  return std::optional<std::string>(std::move(text).value());
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  const auto value = find(key);
  if (!value) return err(value.error());
  return typed<bool>(command_, key, *value.value(), value.value()->is_boolean(), "a boolean");
}

Result<double> CommandArgs::number(std::string_view key) const {
  const auto value = find(key);
  if (!value) return err(value.error());
  // is_number accepts integers as well, so an argument of 3 reads as 3.0.
  return typed<double>(command_, key, *value.value(), value.value()->is_number(), "a number");
}

Result<json> CommandArgs::any(std::string_view key) const {
  const auto value = find(key);
  if (!value) return err(value.error());
  // The member is returned as a copy, null included, with no type check.
  return *value.value();
}

}  // namespace pelmoran::shell

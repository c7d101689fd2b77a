#include "shell/command_args.h"

#include "shell/settings.h"

namespace pelmoran::shell {

using nlohmann::json;

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

std::string invalid_type_text(const json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string CommandArgs::find(std::string_view key, const json*& value) const {
  if (std::holds_alternative<RawBytes>(payload_)) {
    return invalid_args_text(command_, key,
                             "command " + command_ + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload");
  }
  const auto& object = std::get<json>(payload_);
  if (object.is_object()) {
    if (auto it = object.find(key); it != object.end()) {
      value = &*it;
      return {};
    }
  }
  return invalid_args_text(command_, key, "command " + command_ + " missing required key " + std::string(key));
}

Decoded<std::string> CommandArgs::text(std::string_view key) const {
  const json* value = nullptr;
  if (auto err = find(key, value); !err.empty()) return Decoded<std::string>::failure(std::move(err));
  if (!value->is_string()) {
    return Decoded<std::string>::failure(invalid_args_text(command_, key, invalid_type_text(*value, "a string")));
  }
  return value->get<std::string>();
}

Decoded<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  using Result = Decoded<std::optional<std::string>>;
  const json* value = nullptr;
  if (auto err = find(key, value); !err.empty()) {
    // Only a missing key reads as none; a bytes payload is still an error.
    if (std::holds_alternative<RawBytes>(payload_)) return Result::failure(std::move(err));
    return Result(std::nullopt);
  }
  if (value->is_null()) return Result(std::nullopt);
  if (!value->is_string()) {
    return Result::failure(invalid_args_text(command_, key, invalid_type_text(*value, "a string")));
  }
  return Result(value->get<std::string>());
}

Decoded<bool> CommandArgs::boolean(std::string_view key) const {
  const json* value = nullptr;
  if (auto err = find(key, value); !err.empty()) return Decoded<bool>::failure(std::move(err));
  if (!value->is_boolean()) {
    return Decoded<bool>::failure(invalid_args_text(command_, key, invalid_type_text(*value, "a boolean")));
  }
  return value->get<bool>();
}

Decoded<json> CommandArgs::any(std::string_view key) const {
  const json* value = nullptr;
  if (auto err = find(key, value); !err.empty()) return Decoded<json>::failure(std::move(err));
  return *value;
}

}  // namespace pelmoran::shell

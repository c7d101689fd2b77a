#pragma once
// Reading a command's arguments by name from the page's payload. Every failure comes back as the
// complete plain-text answer ("invalid args `{key}` for command `{command}`: {reason}"), so a body
// only has to pass it on.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/command.h"

namespace pelmoran::shell {

// A decoded argument, or the text that answers the call instead.
template <class T>
class Decoded {
 public:
  Decoded(T value) : value_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  static Decoded failure(std::string text) { return Decoded(std::in_place_index<1>, std::move(text)); }

  explicit operator bool() const { return value_.index() == 0; }
  T& operator*() { return std::get<0>(value_); }
  T* operator->() { return &std::get<0>(value_); }
  // The rejection text; only meaningful when the argument did not decode.
  const std::string& error() const { return std::get<1>(value_); }

 private:
  template <std::size_t I, class V>
  Decoded(std::in_place_index_t<I> tag, V&& v) : value_(tag, std::forward<V>(v)) {}
  std::variant<T, std::string> value_;
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// "invalid type: {found}, expected {expected}" in the JSON reader's words.
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);

// The arguments of one call, read by key in the order the command chooses; the first failure
// answers the call and nothing after it is read.
class CommandArgs {
 public:
  using Payload = std::variant<nlohmann::json, RawBytes>;

  CommandArgs(std::string command, Payload payload)
      : command_(std::move(command)), payload_(std::move(payload)) {}

  const std::string& command() const { return command_; }

  Decoded<std::string> text(std::string_view key) const;
  // Absent and null both read as nullopt.
  Decoded<std::optional<std::string>> optional_text(std::string_view key) const;
  Decoded<bool> boolean(std::string_view key) const;
  // Any JSON value, null included, passed on unchanged.
  Decoded<nlohmann::json> any(std::string_view key) const;

  // A record read by its own reader, which returns the record or its message.
  template <class Reader>
  auto record(std::string_view key, Reader&& read) const
      -> Decoded<std::variant_alternative_t<0, std::invoke_result_t<Reader, const nlohmann::json&>>> {
    using Record = std::variant_alternative_t<0, std::invoke_result_t<Reader, const nlohmann::json&>>;
    const nlohmann::json* value = nullptr;
    if (auto err = find(key, value); !err.empty()) return Decoded<Record>::failure(std::move(err));
    auto result = read(*value);
    if (result.index() == 0) return Decoded<Record>(std::get<0>(std::move(result)));
    return Decoded<Record>::failure(invalid_args_text(command_, key, std::get<1>(result)));
  }

 private:
  // Points `value` at the member `key`; on failure returns the complete answer text.
  std::string find(std::string_view key, const nlohmann::json*& value) const;

  std::string command_;
  Payload payload_;
};

}  // namespace pelmoran::shell

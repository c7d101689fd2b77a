#pragma once
// Reading a command's arguments by name from the page's payload. Every failure comes back as an
// error whose text is the complete plain-text answer ("invalid args `{key}` for command
// `{command}`: {reason}"), so a body only has to pass it on.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/result.h"
#include "shell/command.h"

namespace pelmoran::shell {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// The arguments of one call, read by key in the order the command chooses; the first failure
// answers the call (inputs(), command_call.h).
class CommandArgs {
 public:
  using Payload = std::variant<nlohmann::json, RawBytes>;

  CommandArgs(std::string command, Payload payload) : command_(std::move(command)), payload_(std::move(payload)) {}

  const std::string& command() const { return command_; }

  Result<std::string> text(std::string_view key) const;
  // Absent and null both read as nullopt.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // An integer or a fraction.
  Result<double> number(std::string_view key) const;
  // Any JSON value, null included, passed on unchanged.
  Result<nlohmann::json> any(std::string_view key) const;

  // A record read by its own reader, which returns the record or the reader's message.
  template <class Reader>
  auto record(std::string_view key, Reader&& read) const
      -> Result<typename std::invoke_result_t<Reader, const nlohmann::json&>::Value> {
    const auto value = find(key);
    if (!value) return err(value.error());
    auto result = read(*value.value());
    if (!result) return err(Error::other(invalid_args_text(command_, key, result.error().text())));
    return std::move(result).value();
  }

 private:
  // The member `key`, or the complete answer text.
  Result<const nlohmann::json*> find(std::string_view key) const;

  std::string command_;
  Payload payload_;
};

}  // namespace pelmoran::shell

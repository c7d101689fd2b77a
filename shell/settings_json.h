#pragma once
// The text of settings.json: a strict reader (the rules of every record we read) and a writer
// whose bytes are fixed, so a file we wrote reads back the same.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/settings.h"

namespace pelmoran::shell {

// Strict reader of the file's text: an object (or an array in field order) and nothing else,
// no byte-order mark, no trailing data, no key twice. nullopt on any failure.
std::optional<Settings> parse_settings_text(std::string_view text);

// The same rules for a value that is already parsed (the `settings` argument of save_settings).
// On failure: the reader's message, e.g. "duplicate field `effects`".
Result<Settings> settings_from_value(const nlohmann::json& value);

// The exact bytes of settings.json: two-space indentation, keys in field order, no final newline.
std::string settings_to_json_text(const Settings& settings);

// Shortest text that reads back to the same double, with ".0" on whole numbers ("2.5", "5.0",
// "1e20"); "null" when not finite.
std::string format_f64(double value);

}  // namespace pelmoran::shell

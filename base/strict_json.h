#pragma once
// A JSON tree for the strict record readers. Unlike nlohmann::json it keeps every object member
// in its order (so a member given twice can be refused, or the later one taken, as each record
// decides) and keeps number text exactly, so integers beyond 64 bits and numbers written with a
// fraction or exponent are told apart. Also: the reading helpers that every record shares, with
// the messages a refused record reports.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace pelmoran {

// An object's member. Its own type, defined after JsonValue: a std::pair of JsonValue inside
// JsonValue would be a pair of an incomplete type, which only some standard libraries accept.
struct JsonMember;

struct JsonValue {
  enum class Type { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  // String: the text. Unsigned: plain decimal digits (any length). Negative, Float: the number.
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Nesting deeper than this is refused, so that hostile input cannot exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses exactly one JSON value: UTF-8, JSON whitespace around it, nothing else after it, no
// byte-order mark. Errors carry the parser's message.
Result<JsonValue> parse_strict_json(std::string_view bytes);

// The same tree from an already parsed value (members given twice were merged by that parser).
Result<JsonValue> from_nlohmann(const nlohmann::json& value);

// One scalar value as the streaming readers see it (base/record_reader.h), without a tree.
struct JsonScalar {
  JsonValue::Type type = JsonValue::Type::Null;
  bool boolean = false;
  std::uint64_t number = 0;  // Unsigned when `text` is empty
  std::string_view text;     // String: the text; any other number: its digits as written
};

// How a value is named in "invalid type" messages: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe_unexpected(const JsonValue& value);
std::string describe_unexpected(const JsonScalar& value);
std::string describe_unexpected(const nlohmann::json& value);
std::string invalid_type(std::string_view found, std::string_view expected);

// The members of one record, in declaration order, from either of its JSON forms: an object
// (members in any order, other names skipped, a name given twice refused) or an array of the
// values in declaration order, with at least `min_array_len` and at most all of them.
// A slot is null when the member is missing (object) or past the end of the array.
Result<std::vector<const JsonValue*>> record_fields(const JsonValue& value, std::string_view struct_name,
                                                    std::span<const std::string_view> names, std::size_t min_array_len);

// Field readers. Messages follow "invalid type: {found}, expected {what}".
Result<std::string> read_string(const JsonValue& value);
Result<std::uint64_t> read_u64(const JsonValue& value);
Result<std::uint64_t> read_u64(const JsonScalar& value);
Result<bool> read_bool(const JsonValue& value);
std::string missing_field(std::string_view name);

}  // namespace pelmoran

/*
 * Builds the ordered JsonValue tree from JSON text by driving the library's SAX parser through
 * TreeBuilder, or converts an already parsed library value recursively; both refuse binary values
 * and containers nested deeper than kMaxJsonDepth. TreeBuilder keeps a stack of pointers to the
 * open containers, and each scalar or container event lands in the one on top. The remaining
 * functions read records out of a tree: record_fields maps either JSON form of a record to slots
 * in declaration order, and the field readers build their refusals from describe_unexpected and
 * invalid_type.
 */
#include "base/strict_json.h"

#include <charconv>
#include <cstdio>

namespace pelmoran {
namespace {

using Type = JsonValue::Type;

// Builds the tree from the parser's events. Containers on the stack live inside their parent's
// vector, which only grows while that parent is on top, so the pointers stay valid.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return place(JsonValue{}); }
  bool boolean(bool v) {
    JsonValue value;
    value.type = Type::Bool;
    value.boolean = v;
    return place(std::move(value));
  }
  // The lexer reports only numbers with a leading minus as signed integers.
  bool number_integer(number_integer_t v) {
    // Zero can only arrive here as "-0", which std::to_string would print as "0"; keeping "-0" as
    // Negative preserves the sign the text had.
    return place(number(Type::Negative, v == 0 ? std::string("-0") : std::to_string(v)));
  }
  // Unsigned values in the tree always carry their digits as text, so read_u64 parses the text
  // rather than a stored number.
  bool number_unsigned(number_unsigned_t v) { return place(number(Type::Unsigned, std::to_string(v))); }
  // Integers beyond 64 bits arrive here too, with their digits intact in the lexeme.
  bool number_float(number_float_t, const string_t& lexeme) {
    // For example, "18446744073709551616" (beyond 64 bits) is all digits and stays Unsigned with
    // its full text, while "1.5", "1e3" or an oversized negative holds '.', 'e' or '-' and becomes
    // Float.
    const bool digits_only = !lexeme.empty() && lexeme.find_first_not_of("0123456789") == string_t::npos;
    return place(number(digits_only ? Type::Unsigned : Type::Float, lexeme));
  }
  bool string(string_t& v) {
    JsonValue value;
    value.type = Type::String;
    value.text = std::move(v);
    return place(std::move(value));
  }
  // Returning false ends the parse with error_ still empty, which parse_strict_json reports as
  // "invalid JSON".
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Type::Object); }
  bool key(string_t& name) {
    // Each name gets its own member with a Null placeholder that place fills next, so member order
    // and names given twice both survive.
    stack_.back()->members.push_back({std::move(name), JsonValue{}});
    return true;
  }
  bool end_object() {
    // Only the pointer is popped; the finished container stays in its parent or in root.
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Type::Array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The library's message, which carries the position of the error.
    error_ = ex.what();
    return false;
  }

  // The top-level value; place writes here when no container is open.
  JsonValue root;
  std::string error_;

 private:
  static JsonValue number(Type type, std::string text) {
    JsonValue value;
    value.type = type;
    value.text = std::move(text);
    return value;
  }
  // Returns where the value now lives, so open can push that address as the new top of the stack.
  JsonValue* place(JsonValue value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    JsonValue& parent = *stack_.back();
    if (parent.type == Type::Array) {
      parent.items.push_back(std::move(value));
      return &parent.items.back();
    }
    // In an object, the value belongs to the member that key just appended.
    parent.members.back().value = std::move(value);
    return &parent.members.back().value;
  }
  bool open(Type type) {
    // With 128 containers already open, the 129th is refused and the parse stops.
    if (stack_.size() >= kMaxJsonDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    JsonValue value;
    value.type = type;
    stack_.push_back(place(std::move(value)));
    return true;
  }

  std::vector<JsonValue*> stack_;
};

// `depth` counts the containers above `in`; scalars return before the depth check, so only a
// container can exceed the limit.
Result<JsonValue> convert(const nlohmann::json& in, std::size_t depth) {
  JsonValue out;
  switch (in.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return out;
    case nlohmann::json::value_t::boolean:
      out.type = Type::Bool;
      out.boolean = in.get<bool>();
      return out;
    case nlohmann::json::value_t::number_unsigned:
      out.type = Type::Unsigned;
      out.text = std::to_string(in.get<std::uint64_t>());
      return out;
    case nlohmann::json::value_t::number_integer: {
      const auto v = in.get<std::int64_t>();
      // A non-negative signed value becomes Unsigned, matching text parsing where only a leading
      // minus yields Negative; for example, 5 stored as int64 gives Unsigned "5".
      out.type = v < 0 ? Type::Negative : Type::Unsigned;
      out.text = std::to_string(v);
      return out;
    }
    case nlohmann::json::value_t::number_float:
      out.type = Type::Float;
      // Float text is the library's own rendering of the double, not the text originally written.
      out.text = in.dump();
      return out;
    case nlohmann::json::value_t::string:
      out.type = Type::String;
      out.text = in.get_ref<const std::string&>();
      return out;
    case nlohmann::json::value_t::binary: return err(std::string("binary values are not JSON"));
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: break;
  }
  if (depth >= kMaxJsonDepth) return err(std::string("recursion limit exceeded"));
  if (in.is_array()) {
    out.type = Type::Array;
    out.items.reserve(in.size());
    for (const auto& item : in) {
      auto converted = convert(item, depth + 1);
      // The first failing child ends the conversion and its message is returned unchanged.
      if (!converted) return err(std::move(converted).error());
      out.items.push_back(std::move(converted).value());
    }
  } else {
    out.type = Type::Object;
    out.members.reserve(in.size());
    // Members arrive in the order the library's object iterates them.
    for (const auto& [name, item] : in.items()) {
      auto converted = convert(item, depth + 1);
      if (!converted) return err(std::move(converted).error());
      out.members.push_back({name, std::move(converted).value()});
    }
  }
  return out;
}

// The text in double quotes, with quotes, backslashes and control characters escaped, so that a
// message stays on one line whatever the text holds.
std::string quoted_for_message(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string invalid_value_type(const JsonValue& value, std::string_view expected) {
  return invalid_type(describe_unexpected(value), expected);
}

// The scalar's text views value.text, so it must not outlive `value`; `number` stays 0, leaving
// Unsigned values to be read from their text.
JsonScalar scalar_of(const JsonValue& value) {
  JsonScalar out;
  out.type = value.type;
  out.boolean = value.boolean;
  out.text = value.text;
  return out;
}

}  // namespace

// strict=true makes the library refuse anything after the value, and comments are not accepted.
Result<JsonValue> parse_strict_json(std::string_view bytes) {
  // The JSON library would skip a byte-order mark; strict JSON text has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) return err(std::string("expected value at line 1 column 1"));
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true,
                                            /*ignore_comments=*/false);
  if (!ok) return err(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
  return std::move(builder.root);
}

Result<JsonValue> from_nlohmann(const nlohmann::json& value) { return convert(value, 0); }

std::string describe_unexpected(const JsonValue& value) {
  switch (value.type) {
    case Type::Array: return "sequence";
    case Type::Object: return "map";
    // Scalars are described through their JsonScalar form, so both overloads word them alike.
    default: return describe_unexpected(scalar_of(value));
  }
}

std::string describe_unexpected(const JsonScalar& value) {
  switch (value.type) {
    case Type::Null: return "null";
    case Type::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Type::Unsigned:
      // A scalar built straight from a 64-bit number has no text; for example, number 7 with empty
      // text gives "integer `7`".
      return "integer `" + (value.text.empty() ? std::to_string(value.number) : std::string(value.text)) + "`";
    case Type::Negative: return "integer `" + std::string(value.text) + "`";
    case Type::Float: return "floating point `" + std::string(value.text) + "`";
    case Type::String: return "string " + quoted_for_message(value.text);
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::string:
      // A string is described straight from the library's value, with no conversion step.
      return describe_unexpected(JsonScalar{Type::String, false, 0, value.get_ref<const std::string&>()});
    default: break;
  }
  // A scalar converts without any depth.
  auto scalar = from_nlohmann(value);
  // "value" is the fallback when conversion fails, as it does for binary values.
  return scalar ? describe_unexpected(scalar.value()) : "value";
}

// For example, invalid_type("null", "u64") gives "invalid type: null, expected u64".
std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

// No required-field check happens here: missing members leave null slots for the caller to judge,
// and the object form ignores min_array_len.
Result<std::vector<const JsonValue*>> record_fields(const JsonValue& value, std::string_view struct_name,
                                                    std::span<const std::string_view> names,
                                                    std::size_t min_array_len) {
  std::vector<const JsonValue*> slots(names.size(), nullptr);
  const std::string expected = "struct " + std::string(struct_name);
  if (value.type == Type::Object) {
    for (const auto& [name, member] : value.members) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (name != names[i]) continue;
        // Refused at the second occurrence, so the message names the first field given twice in
        // member order.
        if (slots[i] != nullptr) return err("duplicate field `" + name + "`");
        slots[i] = &member;
        break;
      }
    }
    return slots;
  }
  if (value.type == Type::Array) {
    const std::size_t n = value.items.size();
    // For example, with three names and min_array_len 2, an array of one gives "invalid length 1,
    // expected struct X with 2 elements".
    if (n < min_array_len) {
      return err("invalid length " + std::to_string(n) + ", expected " + expected + " with " +
                 std::to_string(min_array_len) + " elements");
    }
    // With three names, an array of four gives "invalid length 4, expected fewer elements in
    // array".
    if (n > names.size()) return err("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < n; ++i) slots[i] = &value.items[i];
    return slots;
  }
  // Any scalar lands here; for example, 5 gives "invalid type: integer `5`, expected struct X".
  return err(invalid_value_type(value, expected));
}

Result<std::string> read_string(const JsonValue& value) {
  if (value.type != Type::String) return err(invalid_value_type(value, "a string"));
  return value.text;
}

Result<std::uint64_t> read_u64(const JsonValue& value) { return read_u64(scalar_of(value)); }

Result<std::uint64_t> read_u64(const JsonScalar& value) {
  if (value.type == Type::Unsigned) {
    if (value.text.empty()) return value.number;
    std::uint64_t out = 0;
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    // Both an overflow such as 18446744073709551616 (result_out_of_range) and leftover characters
    // fail, so only text that parses entirely into 64 bits is accepted.
    if (ec == std::errc{} && ptr == last) return out;
    return err("invalid value: integer `" + std::string(value.text) + "`, expected u64");
  }
  // A negative is the right type but the wrong value, so "-1" and even "-0" give "invalid value:
  // integer `-1`, expected u64" rather than invalid type.
  if (value.type == Type::Negative)
    return err("invalid value: integer `" + std::string(value.text) + "`, expected u64");
  // For example, 1.0 gives "invalid type: floating point `1.0`, expected u64".
  return err(invalid_type(describe_unexpected(value), "u64"));
}

Result<bool> read_bool(const JsonValue& value) {
  if (value.type != Type::Bool) return err(invalid_value_type(value, "a boolean"));
  return value.boolean;
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

}  // namespace pelmoran

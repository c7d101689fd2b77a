#include "base/record_reader.h"

#include <optional>
#include <vector>

#include "base/json_scanner.h"

namespace pelmoran {
namespace {

using Type = JsonValue::Type;

// Turns JSON events, from the scanner or from the library, into schema calls. Failures of values
// are collected per record and decided when the record closes; only syntax, nesting depth and
// binary values stop the reading.
class RecordReader final : public JsonEvents {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit RecordReader(RecordSchema& schema) : schema_(schema) { stack_.reserve(16); }

  // SAX interface.
  bool null() { return scalar(JsonScalar{}); }
  bool boolean(bool v) { return scalar(JsonScalar{Type::Bool, v, 0, {}}); }
  // The lexer reports only numbers with a leading minus as signed integers.
  bool number_integer(number_integer_t v) {
    const std::string text = v == 0 ? std::string("-0") : std::to_string(v);
    return scalar(JsonScalar{Type::Negative, false, 0, text});
  }
  bool number_unsigned(number_unsigned_t v) { return scalar(JsonScalar{Type::Unsigned, false, v, {}}); }
  // Integers beyond 64 bits arrive here too, with their digits intact in the lexeme.
  bool number_float(number_float_t, const string_t& lexeme) {
    const bool digits_only = !lexeme.empty() && lexeme.find_first_not_of("0123456789") == string_t::npos;
    return scalar(JsonScalar{digits_only ? Type::Unsigned : Type::Float, false, 0, lexeme});
  }
  bool string(string_t& v) { return scalar(JsonScalar{Type::String, false, 0, v}); }
  bool binary(binary_t&) {
    stop_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return open(false); }
  bool key(string_t& name) { return key(std::string_view(name)); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    stop_ = ex.what();
    return false;
  }

  // Walks an already parsed value as if it were read from text.
  bool replay(const nlohmann::json& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded: return null();
      case nlohmann::json::value_t::boolean: return boolean(value.get<bool>());
      case nlohmann::json::value_t::number_unsigned: return number_unsigned(value.get<std::uint64_t>());
      case nlohmann::json::value_t::number_integer: {
        const auto v = value.get<std::int64_t>();
        if (v >= 0) return number_unsigned(static_cast<std::uint64_t>(v));
        const std::string text = std::to_string(v);
        return scalar(JsonScalar{Type::Negative, false, 0, text});
      }
      case nlohmann::json::value_t::number_float: {
        const std::string text = value.dump();
        return scalar(JsonScalar{Type::Float, false, 0, text});
      }
      case nlohmann::json::value_t::string:
        return scalar(JsonScalar{Type::String, false, 0, value.get_ref<const std::string&>()});
      case nlohmann::json::value_t::binary: stop_ = "binary values are not JSON"; return false;
      case nlohmann::json::value_t::array:
        if (!open(true)) return false;
        for (const auto& item : value) {
          if (!replay(item)) return false;
        }
        return close();
      case nlohmann::json::value_t::object:
        if (!open(false)) return false;
        for (const auto& [name, item] : value.items()) {
          if (!key(std::string_view(name)) || !replay(item)) return false;
        }
        return close();
    }
    return false;
  }

  // After a complete value: the syntax error, else the top record's failure.
  Result<void> outcome(bool read) {
    if (!read) return err(stop_.empty() ? std::string("invalid JSON") : std::move(stop_));
    if (failure_) return err(std::move(*failure_));
    return {};
  }

  std::string stop_;

  // The scanner's events.
  bool scalar(const JsonScalar& value) override {
    if (stack_.empty()) {
      failure_ = invalid_type(describe_unexpected(value), top_expected());
      return true;
    }
    JsonFrame& frame = stack_.back();
    const std::size_t slot = next_slot(frame);
    if (slot != kNoSlot) schema_.scalar(frame, slot, value);
    return true;
  }

  bool open(bool array) override {
    // Hostile input must not exhaust anything: nesting is bounded like the tree reader's.
    if (stack_.size() >= kMaxJsonDepth) {
      stop_ = "recursion limit exceeded";
      return false;
    }
    int kind = schema_.top_kind();
    std::size_t slot = kNoSlot;
    if (!stack_.empty()) {
      JsonFrame& parent = stack_.back();
      slot = next_slot(parent);
      kind = slot == kNoSlot ? RecordSchema::kSkip : schema_.open(parent, slot, array);
    }
    JsonFrame& frame = stack_.emplace_back();
    frame.kind = kind;
    frame.array = array;
    frame.parent_slot = slot;
    return true;
  }

  bool key(std::string_view name) override {
    JsonFrame& frame = stack_.back();
    if (frame.kind == RecordSchema::kSkip) return true;
    const RecordShape* shape = schema_.shape(frame.kind);
    if (!shape) {
      frame.slot = frame.length++;
      schema_.map_key(frame, name);
      return true;
    }
    frame.slot = kNoSlot;
    for (std::size_t i = 0; i < shape->names.size(); ++i) {
      if (name != shape->names[i]) continue;
      const std::uint32_t bit = std::uint32_t{1} << i;
      if ((frame.seen & bit) && !frame.has_duplicate) {
        frame.has_duplicate = true;
        frame.duplicate = name;
      }
      frame.seen |= bit;
      frame.slot = i;
      break;
    }
    return true;
  }

  bool close() override {
    JsonFrame& frame = stack_.back();
    if (frame.kind != RecordSchema::kSkip) {
      std::optional<std::string> failure = decide(frame);
      if (stack_.size() == 1) {
        failure_ = std::move(failure);
      } else if (JsonFrame& parent = stack_[stack_.size() - 2]; failure) {
        parent.fail(frame.parent_slot, std::move(*failure));
      } else {
        schema_.closed(parent, frame.parent_slot, frame);
      }
    }
    stack_.pop_back();
    return true;
  }

 private:
  // The slot the next value of `frame` goes to; kNoSlot for a value that is only read.
  std::size_t next_slot(JsonFrame& frame) {
    if (frame.kind == RecordSchema::kSkip) return kNoSlot;
    if (!frame.array) return frame.slot;
    const std::size_t index = frame.length++;
    if (const RecordShape* shape = schema_.shape(frame.kind)) {
      if (index >= shape->names.size()) return kNoSlot;
      frame.seen |= std::uint32_t{1} << index;
    }
    return index;
  }

  std::optional<std::string> decide(JsonFrame& frame) const {
    const RecordShape* shape = schema_.shape(frame.kind);
    if (!shape) {
      if (frame.error_slot == kNoSlot) return std::nullopt;
      return std::move(frame.error);
    }
    const std::size_t n = shape->names.size();
    if (frame.array) {
      if (frame.length < shape->min_array_len) {
        return "invalid length " + std::to_string(frame.length) + ", expected struct " +
               std::string(shape->struct_name) + " with " + std::to_string(shape->min_array_len) + " elements";
      }
      if (frame.length > n)
        return "invalid length " + std::to_string(frame.length) + ", expected fewer elements in array";
    } else if (frame.has_duplicate) {
      return "duplicate field `" + frame.duplicate + "`";
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (frame.error_slot == i) return std::move(frame.error);
      const std::uint32_t bit = std::uint32_t{1} << i;
      if ((shape->required & bit) && !(frame.seen & bit)) return missing_field(shape->names[i]);
    }
    return std::nullopt;
  }

  std::string top_expected() const { return "struct " + std::string(schema_.shape(schema_.top_kind())->struct_name); }

  RecordSchema& schema_;
  std::vector<JsonFrame> stack_;
  std::optional<std::string> failure_;
};

}  // namespace

Result<void> read_record(std::string_view bytes, RecordSchema& schema) {
  // The JSON library would skip a byte-order mark; strict JSON text has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) return err(std::string("expected value at line 1 column 1"));
  {
    RecordReader fast(schema);
    if (scan_json(bytes, fast)) return fast.outcome(true);
  }
  // Not JSON, or too deep: the library reads it again from the start and says why.
  schema.restart();
  RecordReader reader(schema);
  const bool read = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/true,
                                              /*ignore_comments=*/false);
  // The library takes a NUL byte for the end of the text and skips what follows; strict JSON
  // text has nothing after its value.
  if (read && bytes.find('\0') != std::string_view::npos) {
    return err(std::string("syntax error: a NUL byte where the text must end"));
  }
  return reader.outcome(read);
}

Result<void> read_record(const nlohmann::json& value, RecordSchema& schema) {
  RecordReader reader(schema);
  const bool read = reader.replay(value);
  return reader.outcome(read);
}

std::string unexpected_container(bool array, std::string_view expected) {
  return invalid_type(array ? "sequence" : "map", expected);
}

}  // namespace pelmoran

#pragma once
// Reads a large record (the build manifest, the install state) straight from the text into the
// record, without a tree: through the scanner of base/json_scanner.h, and through the JSON
// library's events for a text the scanner refuses, so that a refusal carries the library's
// message. The refusals and messages are those of the tree readers in strict_json.h: a syntax
// error first; then, per record, a wrong length (array form) or the first member given twice
// (object form), then its fields in declaration order, a missing required field or the field's
// own failure, whichever comes first.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/strict_json.h"

namespace pelmoran {

// A record read in either of its forms: an object or an array of its fields in declaration order.
struct RecordShape {
  std::string_view struct_name;
  std::span<const std::string_view> names;  // at most 32
  std::size_t min_array_len;
  std::uint32_t required;  // bit i: names[i] must be given in the object form
};

inline constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();

// One open container.
struct JsonFrame {
  int kind = 0;                       // the schema's kind, or RecordSchema::kSkip
  bool array = false;                 // its JSON form
  std::size_t parent_slot = kNoSlot;  // where it sits in its parent
  std::size_t slot = kNoSlot;         // object form: the field of the current member
  std::size_t length = 0;             // array elements or map members so far
  std::uint32_t seen = 0;             // records: the fields given
  bool has_duplicate = false;
  std::string duplicate;  // the first field given twice
  std::size_t error_slot = kNoSlot;
  std::string error;  // the failure of the earliest field (or element)

  // Keeps the failure of the earliest slot: that is the one the record reports.
  void fail(std::size_t at, std::string message) {
    if (error_slot != kNoSlot && error_slot <= at) return;
    error_slot = at;
    error = std::move(message);
  }
};

// What one record format does with the values. A slot is a field index in a record, or an element
// (member) index in a list (map). The reader itself handles forms, lengths, repeated and missing
// fields, skipping of other members, nesting depth and syntax.
class RecordSchema {
 public:
  static constexpr int kSkip = -1;  // a container read for its syntax only

  virtual ~RecordSchema() = default;
  virtual int top_kind() const = 0;
  // A record kind's shape; null for lists and maps.
  virtual const RecordShape* shape(int kind) const = 0;
  virtual void scalar(JsonFrame& frame, std::size_t slot, const JsonScalar& value) = 0;
  // The kind of a container opening at `slot`, or kSkip after recording the failure in `frame`.
  virtual int open(JsonFrame& frame, std::size_t slot, bool array) = 0;
  // A map's member name, before its value.
  virtual void map_key(JsonFrame&, std::string_view) {}
  // A container that opened at `slot` of `frame` closed without a failure.
  virtual void closed(JsonFrame&, std::size_t, const JsonFrame&) {}
  // Forgets what was read: the reading starts again from the top.
  virtual void restart() = 0;
};

// Reads exactly one JSON value (UTF-8, JSON whitespace around it, no byte-order mark) through the
// schema. The error is the syntax error or the top record's failure.
Result<void> read_record(std::string_view bytes, RecordSchema& schema);

// The same from an already parsed value.
Result<void> read_record(const nlohmann::json& value, RecordSchema& schema);

// "invalid type: sequence, expected ..." for a container where something else belongs.
std::string unexpected_container(bool array, std::string_view expected);

}  // namespace pelmoran

/*
 * Writes JSON into the caller's string as calls arrive, keeping one flag for each open container
 * that says whether it already holds an item. That flag decides the comma, and after_key_ lets a
 * value follow its key without a separator. Indentation is two spaces for each open container.
 */
#include "base/json_record_writer.h"

#include <charconv>

#include "base/json_string.h"

namespace pelmoran {

void JsonRecordWriter::before_item() {
  // A value right after its key stays on the key's line, with no comma or line break.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no container, so it gets no separator or indent.
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (indented_) {
    out_ += '\n';
    out_.append(2 * has_items_.size(), ' ');
  }
}

JsonRecordWriter& JsonRecordWriter::open(char bracket) {
  before_item();
  out_ += bracket;
  has_items_.push_back(false);
  return *this;
}

JsonRecordWriter& JsonRecordWriter::close(char bracket) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  // A container closed with no items gets its bracket directly after the opening one, giving {}
  // and [].
  if (indented_ && had_items) {
    out_ += '\n';
    out_.append(2 * has_items_.size(), ' ');
  }
  out_ += bracket;
  return *this;
}

JsonRecordWriter& JsonRecordWriter::key(std::string_view name) {
  before_item();
  append_json_string(out_, name);
  out_ += indented_ ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonRecordWriter& JsonRecordWriter::string(std::string_view text) {
  before_item();
  append_json_string(out_, text);
  return *this;
}

JsonRecordWriter& JsonRecordWriter::number(std::uint64_t value) {
  before_item();
  // Twenty characters hold the largest 64-bit value, 18446744073709551615, so to_chars cannot run
  // out of room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

JsonRecordWriter& JsonRecordWriter::boolean(bool value) { return literal(value ? "true" : "false"); }

JsonRecordWriter& JsonRecordWriter::null() { return literal("null"); }

JsonRecordWriter& JsonRecordWriter::literal(std::string_view text) {
  before_item();
  out_ += text;
  return *this;
}

}  // namespace pelmoran

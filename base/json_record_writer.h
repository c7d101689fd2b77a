#pragma once
// The one writer of the records we keep byte for byte (the settings file, the install state, the
// signed bytes of a manifest): members in the order given, laid out as the JSON library's dump
// lays them out, so a record reads the same to people and peers whichever of the two wrote it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmoran {

class JsonRecordWriter {
 public:
  enum class Layout {
    kCompact,   // no white space: {"a":[1,2]}
    kIndented,  // two spaces a level, a member or an item a line; empty containers as {} and []
  };

  // Appends to `out`, leaving what is there; the caller may reserve room beforehand.
  JsonRecordWriter(std::string& out, Layout layout) : out_(out), indented_(layout == Layout::kIndented) {}

  JsonRecordWriter& begin_object() { return open('{'); }
  JsonRecordWriter& end_object() { return close('}'); }
  JsonRecordWriter& begin_array() { return open('['); }
  JsonRecordWriter& end_array() { return close(']'); }

  // A member's name; its value is the next thing written.
  JsonRecordWriter& key(std::string_view name);

  JsonRecordWriter& string(std::string_view text);  // through append_json_string
  JsonRecordWriter& number(std::uint64_t value);
  JsonRecordWriter& boolean(bool value);
  JsonRecordWriter& null();
  // A value the caller wrote as JSON text itself (a number beyond 64 bits, a float's shortest form).
  JsonRecordWriter& literal(std::string_view text);

 private:
  void before_item();
  JsonRecordWriter& open(char bracket);
  JsonRecordWriter& close(char bracket);

  std::string& out_;
  bool indented_;
  bool after_key_ = false;
  std::vector<bool> has_items_;  // one a container open, innermost last
};

}  // namespace pelmoran

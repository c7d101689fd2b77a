#include "base/json_record_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pelmoran {
namespace {

using nlohmann::ordered_json;

// Writes `value` through the writer, member by member as a record writer would.
void write(JsonRecordWriter& writer, const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::object:
      writer.begin_object();
      for (const auto& [name, member] : value.items()) {
        writer.key(name);
        write(writer, member);
      }
      writer.end_object();
      break;
    case ordered_json::value_t::array:
      writer.begin_array();
      for (const auto& item : value) write(writer, item);
      writer.end_array();
      break;
    case ordered_json::value_t::string: writer.string(value.get<std::string>()); break;
    case ordered_json::value_t::boolean: writer.boolean(value.get<bool>()); break;
    case ordered_json::value_t::null: writer.null(); break;
    default: writer.number(value.get<std::uint64_t>()); break;
  }
}

std::string written(const ordered_json& value, JsonRecordWriter::Layout layout) {
  std::string out = "x";  // appends, leaving what is there
  JsonRecordWriter writer(out, layout);
  write(writer, value);
  return out.substr(1);
}

// The settings file and the install state were written as the JSON library's dump(2) writes them,
// the signed bytes as its compact dump: both layouts must keep those bytes, empty containers and
// nesting included.
TEST(JsonRecordWriter, LaysOutAsTheJsonLibraryDumps) {
  const char* records[] = {
      R"({})",
      R"([])",
      R"("text")",
      R"(18446744073709551615)",
      R"({"a":1})",
      R"({"args":[],"files":{},"complete":false,"x":null})",
      R"({"args":["-a","b \"q\"\n"],"branches":{"demo":"beta"}})",
      R"({"files":{"a/b":{"size":3,"sha256":"ab","mtime":1600000000000000000},"c":{"size":0}}})",
      R"([[],[[]],{"a":[{}]},[1,[2,{"b":[true,false]}]]])",
      R"({"a":{"b":{"c":{"d":{"e":{"f":[null]}}}}}})",
  };
  for (const char* text : records) {
    const ordered_json value = ordered_json::parse(text);
    EXPECT_EQ(written(value, JsonRecordWriter::Layout::kIndented), value.dump(2)) << text;
    EXPECT_EQ(written(value, JsonRecordWriter::Layout::kCompact), value.dump()) << text;
  }
}

TEST(JsonRecordWriter, LiteralsStandAsGiven) {
  std::string out;
  JsonRecordWriter(out, JsonRecordWriter::Layout::kIndented)
      .begin_object()
      .key("max_mbps")
      .literal("2.5")
      .key("mtime")
      .literal("340282366920938463463374607431768211455")
      .end_object();
  EXPECT_EQ(out, "{\n  \"max_mbps\": 2.5,\n  \"mtime\": 340282366920938463463374607431768211455\n}");
}

}  // namespace
}  // namespace pelmoran

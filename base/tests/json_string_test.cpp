#include "base/json_string.h"

#include <array>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/hex.h"

namespace pelmoran {
namespace {

std::string written(std::string_view text) {
  std::string out = "x";  // appends, leaving what is there
  append_json_string(out, text);
  return out.substr(1);
}

TEST(JsonString, OnlyTheEscapesJsonRequires) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"игра \xF0\x9F\x8E\xAE", "\"игра \xF0\x9F\x8E\xAE\""},
      // invalid UTF-8: each maximal invalid part is one U+FFFD
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xF0\x9F\x8E", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF\n", "\"\xEF\xBF\xBD\xEF\xBF\xBD\\n\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.in), c.out) << c.in;
    // The same text as the JSON library's compact form that replaces invalid UTF-8.
    EXPECT_EQ(written(c.in), nlohmann::json(c.in).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << c.in;
  }
}

// Long texts are looked at eight bytes at a time: a byte that needs care is found wherever it
// stands in such a block, and also right after another one.
TEST(JsonString, EveryPositionInALongText) {
  const std::string special[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xC3\xA9", "\xFF", "\" \x01"};
  for (const auto& piece : special) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = std::string(at, 'a') + piece + std::string(20 - at, 'b');
      EXPECT_EQ(written(text), nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      const std::size_t plain = text.find_first_of(std::string("\"\\\n\0\x01\x1f\xC3\xFF", 8));
      EXPECT_EQ(plain_json_run(text), plain == std::string::npos ? text.size() : plain) << at;
    }
  }
}

TEST(Hex, LowerCaseTwoDigitsAByte) {
  const std::array<unsigned char, 5> bytes{0x00, 0x0f, 0xa0, 0x7e, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa07eff");
  EXPECT_EQ(to_hex({}), "");
}

}  // namespace
}  // namespace pelmoran

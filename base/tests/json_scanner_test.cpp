/*
 * Checks the JSON scanner against the JSON library's SAX parser: each side's events are written as
 * one line of text, and a text must be refused by both or accepted by both with equal lines.
 * ScannerLog receives the scanner's JsonEvents calls, LibraryLog the library's SAX calls, and
 * expect_read_alike runs both on the same bytes and compares. Fixed edge cases, 20000 randomly
 * mutated records and the byte order mark and early stop cases all go through that one comparison.
 */
#include "base/json_scanner.h"

#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pelmoran {
namespace {

using Type = JsonValue::Type;

// Texts with their bytes visible, so that two logs compare byte for byte.
std::string visible(std::string_view text) {
  // Printable ASCII is kept and every other byte becomes %hh; '%' itself is escaped too, so a
  // logged %0a can only come from one byte, never from the three characters.
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '%') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The scanner's events as one line.
class ScannerLog final : public JsonEvents {
 public:
  bool scalar(const JsonScalar& value) override {
    switch (value.type) {
      case Type::Null: log += "n "; break;
      case Type::Bool: log += value.boolean ? "t " : "f "; break;
      case Type::Unsigned:
        // Integers too large for 64 bits carry their digits in `text`, so they log as the same
        // u<digits> the library's digits-only lexeme gives; others print `number`.
        log += "u" + (value.text.empty() ? std::to_string(value.number) : std::string(value.text)) + " ";
        break;
      case Type::Negative: log += "i" + std::string(value.text) + " "; break;
      case Type::Float: log += "d" + std::string(value.text) + " "; break;
      case Type::String: log += "s" + visible(value.text) + " "; break;
      default: log += "? ";
    }
    return true;
  }
  bool key(std::string_view name) override {
    log += "k" + visible(name) + " ";
    return true;
  }
  bool open(bool array) override {
    log += array ? "[ " : "{ ";
    return true;
  }
  // Arrays and objects both close with "}", as LibraryLog's end_array does too; which kind closed
  // is already fixed by the matching open.
  bool close() override {
    log += "} ";
    return true;
  }
  std::string log;
};

// The JSON library's events as the same line: integers beyond 64 bits come as doubles with
// their digits in the lexeme.
struct LibraryLog {
  bool null() { return add("n"); }
  bool boolean(bool v) { return add(v ? "t" : "f"); }
  // The library reports "-0" through number_integer as 0, and the scanner's text for it is "-0",
  // so zero is written back as -0 to match.
  bool number_integer(std::int64_t v) { return add("i" + (v == 0 ? std::string("-0") : std::to_string(v))); }
  bool number_unsigned(std::uint64_t v) { return add("u" + std::to_string(v)); }
  bool number_float(double, const std::string& lexeme) {
    // A lexeme of bare digits is an integer that overflowed 64 bits, so it logs as u like the
    // scanner's Unsigned text; anything with a sign, point or exponent stays d.
    const bool digits_only = lexeme.find_first_not_of("0123456789") == std::string::npos;
    return add((digits_only ? "u" : "d") + lexeme);
  }
  bool string(std::string& v) { return add("s" + visible(v)); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { return add("{"); }
  bool key(std::string& name) { return add("k" + visible(name)); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t) { return add("["); }
  bool end_array() { return add("}"); }
  // Returning false here and in binary makes sax_parse return false, which stands for a refusal.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  bool add(const std::string& event) {
    log += event + " ";
    return true;
  }
  std::string log;
};

// Both read `text` alike: both refuse it, or both accept it with the same events. The one
// difference: the library takes a NUL byte for the end of the text and accepts whatever follows.
void expect_read_alike(const std::string& text) {
  ScannerLog ours;
  const bool scanned = scan_json(text, ours);
  LibraryLog library;
  // strict=true makes the library require that nothing but whitespace follows the value, as the
  // scanner does.
  const bool parsed =
      nlohmann::json::sax_parse(text.begin(), text.end(), &library, nlohmann::json::input_format_t::json,
                                /*strict=*/true, /*ignore_comments=*/false);
  // For texts with a NUL byte the library's answer is not compared: the scanner must refuse them
  // outright.
  if (text.find('\0') != std::string::npos) {
    EXPECT_FALSE(scanned) << visible(text);
    return;
  }
  ASSERT_EQ(scanned, parsed) << visible(text);
  if (scanned) {
    EXPECT_EQ(ours.log, library.log) << visible(text);
  }
}

TEST(JsonScanner, ReadsEveryEdgeAsTheLibrary) {
  // A 1 followed by 308 zeros: 309 digits, far beyond 64 bits; with one more zero it is also
  // beyond the largest double.
  const std::string digits309 = "1" + std::string(308, '0');
  const std::string cases[] = {
      // structure and whitespace
      "",
      " ",
      "null",
      " \t\r\n[ 1 , 2 ] \n",
      "[]",
      "{}",
      "[[[]],{}]",
      R"({"a":{"b":[1,{"c":null}]}})",
      R"({"a":1,"a":2})",
      "[",
      "]",
      "{",
      "}",
      "[1,]",
      "[,1]",
      "[1 2]",
      "[1][2]",
      "[1] x",
      "[1]\v",
      "[1]\f",
      R"({"a":1,})",
      R"({"a" 1})",
      R"({1:2})",
      R"({"a":})",
      R"({"a"})",
      "{,}",
      std::string("[1]\0", 4),
      std::string("[1]\0x", 5),
      std::string("[1,\0]", 5),
      std::string("1\0", 2),
      // literals
      "true",
      "false",
      "nul",
      "tru",
      "nulll",
      "True",
      "[true,false,null]",
      // numbers
      "0",
      "-0",
      "01",
      "-01",
      "00",
      "1.",
      "1.5",
      ".5",
      "-",
      "+1",
      "1e",
      "1e+",
      "1E-2",
      "1e5",
      "-0.0",
      "0e0",
      "1.5.3",
      "18446744073709551615",
      "18446744073709551616",
      "99999999999999999999999",
      "-9223372036854775808",
      "-9223372036854775809",
      "1e308",
      "1e309",
      "-1e309",
      "1e-400",
      "0.000e99999",
      "1e99999999999999999999",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "4e-324",
      "2e-324",
      "3e-324",
      digits309,
      digits309 + "0",
      "-" + digits309 + "0",
      "0." + std::string(400, '0') + "1",
      // escapes, \u sequences and surrogates
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u0000")",
      R"("\u00e9\u00E9")",
      R"("\u20AC")",
      R"("\uD83D\uDE00")",
      R"("\ud83d\ude00")",
      R"("\uD83D")",
      R"("\uDE00")",
      R"("\uD83Dx")",
      R"("\uD83D\u0041")",
      R"("\uD83D\uD83D")",
      R"("\uZZZZ")",
      R"("\u12")",
      R"("\u12)",
      R"("\x")",
      R"("\)",
      R"("\uDBFF\uDFFF")",
      R"({"a\nb":"\u0041"})",
      // raw bytes in strings
      "\"\x01\"",
      "\"\x1f\"",
      "\"\x7f\"",
      "\"\t\"",
      std::string("\"a\0b\"", 5),
      "\"\xC3\xA9\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xED\x9F\xBF\"",
      "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE2\x82\"",
      "\"\xF0\x9F\x98\x80\"",
      "\"\xF0\x8F\xBF\xBF\"",
      "\"\xFF\"",
      "\"\x80\"",
      "\"abc",
      "\"" + std::string(40, 'x') + "\"",
      "\"" + std::string(17, 'y') + "\\n" + std::string(9, 'z') + "\xC3\xA9\"",
  };
  for (const auto& text : cases) expect_read_alike(text);
  // 5000 nested arrays: both must read this depth alike.
  expect_read_alike(std::string(5000, '[') + std::string(5000, ']'));
}

TEST(JsonScanner, ReadsMangledRecordsAsTheLibrary) {
  const std::string seeds[] = {
      R"({"files":[{"path":"d/\u00e9\ud83d\ude00","size":18446744073709551615,"sha256":"ab"},[-0,1.5e3,true]],"x":{}})",
      "{\n  \"a\\\"b\": [\n    \"\xC3\xA9\\\\\",\n    -12,\n    0.5E-7\n  ],\n  \"c\": null\n}",
  };
  // Overwrites, inserts and deletions use only these bytes, mixing JSON punctuation, number and
  // literal letters, controls and UTF-8 lead and continuation bytes.
  static constexpr char kBytes[] =
      "\"\\/[]{},:0123456789-+.eEtrufalsnuDdA \t\n\x00\x1f\x7f\x80\xbf\xc2\xe0\xed\xf0\xf4\xff";
  // sizeof minus one drops only the literal's terminating NUL; building from a char pointer would
  // stop at the embedded \x00 and lose the bytes after it.
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  // A fixed seed makes every run try the same 20000 texts.
  std::mt19937 random(20241214);
  for (int round = 0; round < 20000; ++round) {
    // Rounds alternate between the two seeds.
    std::string text = seeds[round % 2];
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
      // `at` may equal the size: then an insert appends, while overwrite and erase do nothing.
      const std::size_t at = random() % (text.size() + 1);
      const char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          if (at < text.size()) text[at] = byte;
          break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
        default:
          if (at < text.size()) text.erase(at, 1);
      }
    }
    expect_read_alike(text);
    // Stops at the first mismatch so one fault does not repeat thousands of times in the output.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(JsonScanner, RefusesAByteOrderMarkAndStopsWhenAskedTo) {
  ScannerLog log;
  // A leading byte order mark is refused even though valid JSON follows.
  EXPECT_FALSE(scan_json("\xEF\xBB\xBF[]", log));

  struct StopAtKey final : JsonEvents {
    bool scalar(const JsonScalar&) override { return true; }
    bool key(std::string_view) override { return false; }
    bool open(bool) override { return true; }
    bool close() override { return true; }
  } stop;
  // Returning false from key stops the scan and makes scan_json return false; "[1]" has no key, so
  // it reads to the end and succeeds.
  EXPECT_FALSE(scan_json(R"({"a":1})", stop));
  EXPECT_TRUE(scan_json("[1]", stop));
}

}  // namespace
}  // namespace pelmoran

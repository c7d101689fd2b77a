/*
 * Tests reading settings from text and from parsed JSON values, writing them back as fixed-format
 * text, and formatting doubles. Text that fails to read as a whole yields the defaults, while the
 * value reader reports an error text; the writer's output is checked byte for byte and fed back
 * through the reader.
 */
#include "shell/settings_json.h"

#include <limits>

#include <gtest/gtest.h>

#include "shell/tests/settings_support.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;
using testing::with;

struct ReadCase {
  const char* name;
  std::string text;
  Settings expected;  // default_settings() where the whole file is refused
};

// Names each case by its name in failure output instead of dumping the whole struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsFileReader, ReadsOrFallsBackToDefaults) {
  const auto parsed = parse_settings_text(GetParam().text);
  // A refused text becomes the defaults here, so such cases expect kDefaults; most add a
  // non-default discord_rpc false beside the bad field, proving the whole file was refused rather
  // than one field dropped.
  const Settings got = parsed ? *parsed : default_settings();
  EXPECT_EQ(got, GetParam().expected);
}

const Settings kDefaults = default_settings();

// Keys: starfield is read as effects, but both together in either order count as a duplicate, and
// any repeated top-level key is refused, even an unknown one, though repeats nested inside an
// unknown value are allowed. Numbers: concurrency must be an integer literal from 0 to
// 18446744073709551615, so text, −1, 1.5, 2.0, 1e2 and one past the maximum are refused; max_mbps
// takes any number, integers becoming doubles. A byte order mark, trailing data, a second value, a
// comment, invalid UTF-8 and a non-record top level each refuse the file; trailing whitespace does
// not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileReader,
    ::testing::Values(
        ReadCase{"Empty", "", kDefaults}, ReadCase{"OnlyWhitespace", " \n\t\r ", kDefaults},
        ReadCase{"EmptyObject", "{}", kDefaults},
        ReadCase{"StarfieldAlone", R"({"starfield": false})", with([](Settings& s) { s.effects = false; })},
        ReadCase{"EffectsAlone", R"({"effects": false})", with([](Settings& s) { s.effects = false; })},
        ReadCase{"EffectsAndStarfield", R"({"discord_rpc": false, "effects": false, "starfield": false})", kDefaults},
        ReadCase{"StarfieldThenEffects", R"({"starfield": false, "effects": false})", kDefaults},
        ReadCase{"DuplicateKey", R"({"notifications": false, "notifications": false})", kDefaults},
        ReadCase{"DuplicateOtherKey", R"({"notifications": false, "x": 1, "x": [2]})", kDefaults},
        ReadCase{"ConcurrencyText", R"({"discord_rpc": false, "concurrency": "4"})", kDefaults},
        ReadCase{"ConcurrencyNegative", R"({"discord_rpc": false, "concurrency": -1})", kDefaults},
        ReadCase{"ConcurrencyFraction", R"({"discord_rpc": false, "concurrency": 1.5})", kDefaults},
        ReadCase{"ConcurrencyWholeFloat", R"({"discord_rpc": false, "concurrency": 2.0})", kDefaults},
        ReadCase{"ConcurrencyExponent", R"({"discord_rpc": false, "concurrency": 1e2})", kDefaults},
        ReadCase{"ConcurrencyMax", R"({"concurrency": 18446744073709551615})",
                 with([](Settings& s) { s.concurrency = std::numeric_limits<std::uint64_t>::max(); })},
        ReadCase{"ConcurrencyOverflow", R"({"discord_rpc": false, "concurrency": 18446744073709551616})", kDefaults},
        ReadCase{"ConcurrencyZero", R"({"concurrency": 0})", with([](Settings& s) { s.concurrency = 0; })},
        ReadCase{"NumberForBoolean", R"({"discord_rpc": false, "notifications": 1})", kDefaults},
        ReadCase{"NullForText", R"({"discord_rpc": false, "api_url": null})", kDefaults},
        ReadCase{"NestedUnknownKey", R"({"extra": [{"a": [1, {"b": null}], "a": 2}], "discord_rpc": false})",
                 with([](Settings& s) { s.discord_rpc = false; })},
        ReadCase{"ArrayOfThree", R"(["https://x.test", null, 3])", with([](Settings& s) {
                   // An array is read by position in the writer's field order, null leaving a
                   // field at its default; eleven elements fill every field, while twelve or a
                   // wrongly typed element refuses the file.
                   s.api_url = "https://x.test";
                   s.concurrency = 3;
                 })},
        ReadCase{"ArrayOfEleven", R"(["u", "/g", 1, 2.5, false, true, false, false, false, false, {"a": "beta"}])",
                 Settings{"u", "/g", 1, 2.5, false, true, false, false, false, false, {{"a", "beta"}}}},
        ReadCase{"ArrayOfTwelve", R"(["u", null, 1, null, true, false, true, true, true, true, {}, 1])", kDefaults},
        ReadCase{"ArrayWrongType", R"(["u", 5])", kDefaults},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"discord_rpc\": false}", kDefaults},
        ReadCase{"TrailingData", R"({"discord_rpc": false} x)", kDefaults},
        ReadCase{"SecondValue", R"({"discord_rpc": false}{})", kDefaults},
        ReadCase{"TrailingWhitespace", "{\"discord_rpc\": false}\r\n\t ",
                 with([](Settings& s) { s.discord_rpc = false; })},
        ReadCase{"Comment", "// c\n{\"discord_rpc\": false}", kDefaults},
        ReadCase{"NotARecord", R"("text")", kDefaults}, ReadCase{"Number", "5", kDefaults},
        ReadCase{"Null", "null", kDefaults}, ReadCase{"Truncated", R"({"discord_rpc": false,)", kDefaults},
        ReadCase{"InvalidUtf8", "{\"api_url\": \"\xC3\x28\", \"discord_rpc\": false}", kDefaults},
        ReadCase{"MaxMbpsHalf", R"({"max_mbps": 2.5})", with([](Settings& s) { s.max_mbps = 2.5; })},
        ReadCase{"MaxMbpsInteger", R"({"max_mbps": 5})", with([](Settings& s) { s.max_mbps = 5.0; })},
        ReadCase{"MaxMbpsNegative", R"({"max_mbps": -1})", with([](Settings& s) { s.max_mbps = -1.0; })},
        ReadCase{"MaxMbpsNull", R"({"max_mbps": null})", kDefaults},
        ReadCase{"MaxMbpsText", R"({"discord_rpc": false, "max_mbps": "5"})", kDefaults},
        ReadCase{"LibraryDirEmpty", R"({"library_dir": ""})", with([](Settings& s) { s.library_dir = ""; })},
        ReadCase{"Branches", R"({"branches": {"a": "beta", "b": "main", "a": "last"}})", with([](Settings& s) {
                   // Inside branches a repeated key is accepted and the last value wins, so a maps
                   // to last; a branch value must be text and branches must be a map.
                   s.branches = {{"a", "last"}, {"b", "main"}};
                 })},
        ReadCase{"BranchValueNotText", R"({"discord_rpc": false, "branches": {"a": 1}})", kDefaults},
        ReadCase{"BranchesArray", R"({"discord_rpc": false, "branches": []})", kDefaults},
        ReadCase{"Escapes", R"({"api_url": "a\"\\\u00e9\u0001"})",
                 with([](Settings& s) { s.api_url = "a\"\\\xC3\xA9\x01"; })}),
    [](const auto& info) { return std::string(info.param.name); });

struct ValueCase {
  const char* name;
  json value;
  std::string error;  // empty: reads to `expected`
  Settings expected = default_settings();
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SettingsValueReader : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SettingsValueReader, ReportsTheReadersMessage) {
  const auto read = settings_from_value(GetParam().value);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), GetParam().expected);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), GetParam().error);
  }
}

// The value reader reports why a value is refused: both effect names give a duplicate field error,
// and types are named as u64, f64, a boolean, a string, a map or struct Settings. Unknown keys
// such as effective_library_dir are dropped, and NoValidation shows that zero concurrency, an
// empty api_url and a negative max_mbps are accepted as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsValueReader,
    ::testing::Values(
        ValueCase{"EmptyObject", json::object(), ""},
        ValueCase{"ExtraKeysDropped", json{{"effective_library_dir", "/x"}, {"discord_rpc", false}}, "",
                  with([](Settings& s) { s.discord_rpc = false; })},
        ValueCase{"BothEffectNames", json{{"effects", true}, {"starfield", false}}, "duplicate field `effects`"},
        ValueCase{"Starfield", json{{"starfield", false}}, "", with([](Settings& s) { s.effects = false; })},
        ValueCase{"ConcurrencyText", json{{"concurrency", "4"}}, "invalid type: string \"4\", expected u64"},
        ValueCase{"ConcurrencyNegative", json{{"concurrency", -1}}, "invalid value: integer `-1`, expected u64"},
        ValueCase{"ConcurrencyFraction", json{{"concurrency", 1.5}},
                  "invalid type: floating point `1.5`, expected u64"},
        ValueCase{"ConcurrencyWholeFloat", json{{"concurrency", 2.0}},
                  "invalid type: floating point `2.0`, expected u64"},
        ValueCase{"BooleanAsNumber", json{{"discord_rpc", 1}}, "invalid type: integer `1`, expected a boolean"},
        ValueCase{"TextAsNull", json{{"api_url", nullptr}}, "invalid type: null, expected a string"},
        ValueCase{"MaxMbpsText", json{{"max_mbps", "5"}}, "invalid type: string \"5\", expected f64"},
        ValueCase{"BranchesArray", json{{"branches", json::array()}}, "invalid type: sequence, expected a map"},
        ValueCase{"NoValidation", json{{"concurrency", 0}, {"api_url", ""}, {"max_mbps", -3}}, "",
                  with([](Settings& s) {
                    s.concurrency = 0;
                    s.api_url = "";
                    s.max_mbps = -3.0;
                  })},
        ValueCase{"Text", json("x"), "invalid type: string \"x\", expected struct Settings"},
        ValueCase{"Integer", json(5), "invalid type: integer `5`, expected struct Settings"},
        ValueCase{"Null", json(nullptr), "invalid type: null, expected struct Settings"},
        ValueCase{"Boolean", json(true), "invalid type: boolean `true`, expected struct Settings"},
        ValueCase{"ArrayOfThree", json::parse(R"(["u", null, 3])"), "", with([](Settings& s) {
                    s.api_url = "u";
                    s.concurrency = 3;
                  })},
        ValueCase{"ArrayOfTwelve", json::parse(R"(["u", null, 1, null, true, false, true, true, true, true, {}, 1])"),
                  "invalid length 12, expected fewer elements in array"}),
    [](const auto& info) { return std::string(info.param.name); });

// The writer emits every field in declaration order with two-space indents, null for an unset
// library_dir or max_mbps, and {} for no branches.
TEST(SettingsWriter, DefaultsAreByteExact) {
  Settings s = default_settings();
  s.api_url = "https://api.example.test";
  EXPECT_EQ(settings_to_json_text(s),
            "{\n"
            "  \"api_url\": \"https://api.example.test\",\n"
            "  \"library_dir\": null,\n"
            "  \"concurrency\": 6,\n"
            "  \"max_mbps\": null,\n"
            "  \"close_to_tray\": true,\n"
            "  \"start_minimized\": false,\n"
            "  \"effects\": true,\n"
            "  \"discord_rpc\": true,\n"
            "  \"notifications\": true,\n"
            "  \"auto_update_games\": true,\n"
            "  \"branches\": {}\n"
            "}");
}

TEST(SettingsWriter, ValuesAreByteExact) {
  // Aggregate order: api_url, library_dir, concurrency, max_mbps, then the six flags from
  // close_to_tray to auto_update_games, then branches.
  const Settings s{"h\"\\\n\x01/\xD0\xB6", "", 18446744073709551615ull, 2.5, false, true, false, false, false, false,
                   {{"game-1", "beta"}}};
  EXPECT_EQ(settings_to_json_text(s),
            "{\n"
            "  \"api_url\": \"h\\\"\\\\\\n\\u0001/\xD0\xB6\",\n"
            "  \"library_dir\": \"\",\n"
            "  \"concurrency\": 18446744073709551615,\n"
            "  \"max_mbps\": 2.5,\n"
            "  \"close_to_tray\": false,\n"
            "  \"start_minimized\": true,\n"
            "  \"effects\": false,\n"
            "  \"discord_rpc\": false,\n"
            "  \"notifications\": false,\n"
            "  \"auto_update_games\": false,\n"
            "  \"branches\": {\n"
            "    \"game-1\": \"beta\"\n"
            "  }\n"
            "}");
}

// Values with no JSON number form, NaN and both infinities, are written as null just like an unset
// value, and whole numbers keep a .0.
TEST(SettingsWriter, MaxMbpsForms) {
  const struct {
    std::optional<double> value;
    const char* written;
  } cases[] = {
      {2.5, "2.5"},
      {5.0, "5.0"},
      {std::nullopt, "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    Settings s = default_settings();
    s.max_mbps = c.value;
    const std::string text = settings_to_json_text(s);
    EXPECT_NE(text.find(std::string("\"max_mbps\": ") + c.written + ",\n"), std::string::npos) << c.written;
  }
}

// format_f64 gives the shortest text that parses back to the same double, always with a fraction
// or an exponent and keeping the sign of −0.0. 1e15 is still written in full but 1e16 switches to
// exponent form; likewise 0.00001 stays plain and 0.000001 becomes 1e-6.
TEST(FormatF64, ShortestRoundTripWithFraction) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-1.25, "-1.25"},
      {100.0, "100.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e17, "1e17"},
      {1.5e300, "1.5e300"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.value), c.text);
    // The second check proves each text parses back to the exact same double.
    EXPECT_EQ(json::parse(format_f64(c.value)).get<double>(), c.value) << c.text;
  }
}

TEST(SettingsWriter, RoundTripsThroughTheReader) {
  const Settings s{"https://a.test/",
                   "/srv/игры",
                   16,
                   0.1,
                   false,
                   true,
                   true,
                   false,
                   true,
                   false,
                   {{"a", "main"}, {"b-2", "beta"}, {"zz", "\t"}}};
  const std::string text = settings_to_json_text(s);
  // The text ends at the closing brace with no newline after it.
  EXPECT_NE(text.back(), '\n');
  const auto back = parse_settings_text(text);
  ASSERT_TRUE(back.has_value());
  // Cyrillic in a path, a tab inside a branch value and a fractional max_mbps all survive the
  // round trip.
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace pelmoran::shell

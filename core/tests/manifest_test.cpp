/*
 * Tests the manifest reader and the signed-payload writer. parse_manifest reads text and
 * manifest_from_json reads an already parsed value. Both accept an object form, where optional
 * members take defaults and unknown members are skipped, and a positional array form, and they
 * refuse bad input with one exact message per case. signed_payload turns a Manifest into the fixed
 * byte string that gets signed, and is_content_key decides whether a text is a 64-digit lowercase
 * hex key.
 */
#include "core/manifest.h"

#include <gtest/gtest.h>

#include "base/strict_json.h"

namespace pelmoran::core {
namespace {

const std::string kHash(64, 'c');

// Supplies every required member except files and ends the prefix with a comma, so members must be
// non-empty and must include files unless a row means to leave it out.
std::string manifest_text(const std::string& members) {
  return R"({"game":"demo","branch":"main","build_id":"b1","version":"1.0","executable":"bin/demo","total_size":3,)" +
         members + "}";
}

TEST(ManifestReading, ObjectWithDefaultsAndIgnoredMembers) {
  const auto m =
      parse_manifest(manifest_text(R"("files":[{"path":"a","size":3,"sha256":"x","extra":1}],"other":[{}])"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(m->args.empty());
  EXPECT_FALSE(m->signature);
  EXPECT_FALSE(m->cdn);
  EXPECT_EQ(m->files, (std::vector<FileEntry>{{"a", 3, "x"}}));

  // An explicit null for signature or cdn reads the same as leaving it out; args differs and
  // refuses null, as the refusal rows show.
  const auto with_nulls = parse_manifest(manifest_text(R"("files":[],"signature":null,"cdn":null)"));
  ASSERT_TRUE(with_nulls);
  EXPECT_FALSE(with_nulls->signature);
  EXPECT_FALSE(with_nulls->cdn);
}

TEST(ManifestReading, ArrayFormsOfEveryRecord) {
  // The array form is read by position: here args is the sixth element, files the eighth,
  // signature the ninth and cdn the tenth. A file entry is path, size, sha256, and a cdn is base,
  // query, expires.
  const auto m = parse_manifest(R"(["g","b","1","v","x",["-a"],7,[["p",7,"h"]],"sig",["https://cdn","q=1",99]])");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->args, std::vector<std::string>{"-a"});
  EXPECT_EQ(m->files, (std::vector<FileEntry>{{"p", 7, "h"}}));
  EXPECT_EQ(m->signature, "sig");
  EXPECT_EQ(m->cdn, (Cdn{"https://cdn", "q=1", 99}));
  // Both optional last positions may be null, but all ten positions must still be present.
  EXPECT_TRUE(parse_manifest(R"(["g","b","1","v","x",[],7,[],null,null])"));
}

// manifest_from_json skips text parsing, so it must apply the same number rules itself; an expires
// of 2^64 − 1 must survive as an unsigned value.
TEST(ManifestReading, FromAnAlreadyParsedValue) {
  nlohmann::json value = nlohmann::json::parse(manifest_text(
      R"("files":[{"path":"a","size":3,"sha256":"x"}],"cdn":{"base":"b","query":"","expires":18446744073709551615})"));
  const auto m = manifest_from_json(value);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->cdn->expires, 18446744073709551615u);
  value["total_size"] = 5;  // a signed integer inside the library: still a plain non-negative number
  EXPECT_TRUE(manifest_from_json(value));
  // A negative integer is refused with the same wording the text reader uses for a negative size.
  value["total_size"] = -1;
  EXPECT_EQ(manifest_from_json(value).error().text(), "invalid value: integer `-1`, expected u64");
}

// One refusal row: name becomes the test instance name, text is fed to parse_manifest, and message
// is the exact expected error text.
struct Refusal {
  const char* name;
  std::string text;
  std::string message;
};

class ManifestRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ManifestRefusal, ReportsTheReadersMessage) {
  const auto m = parse_manifest(GetParam().text);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), GetParam().message);
}

// Notable rows: duplicate members are refused at every level; 5.0 and 1e3 are refused as floating
// point although their values are whole; 2^64 is one past the u64 range; nine elements report the
// expected count of 10, while eleven get a different wording; args null is refused although
// signature null is accepted. The name lambda needs each name to be a valid test name, hence
// letters and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Rows, ManifestRefusal,
    ::testing::Values(
        Refusal{"files_twice", manifest_text(R"("files":[],"files":[])"), "duplicate field `files`"},
        Refusal{"without_total_size",
                R"({"game":"g","branch":"b","build_id":"1","version":"v","executable":"x","files":[]})",
                "missing field `total_size`"},
        Refusal{"without_files", manifest_text(R"("args":[])"), "missing field `files`"},
        Refusal{"not_a_record", "42", "invalid type: integer `42`, expected struct Manifest"},
        Refusal{"file_entry_string", manifest_text(R"("files":["a"])"),
                "invalid type: string \"a\", expected struct FileEntry"},
        Refusal{"cdn_number", manifest_text(R"("files":[],"cdn":5)"), "invalid type: integer `5`, expected struct Cdn"},
        Refusal{"cdn_without_query", manifest_text(R"("files":[],"cdn":{"base":"b","expires":1})"),
                "missing field `query`"},
        Refusal{"size_fraction", manifest_text(R"("files":[{"path":"a","size":5.0,"sha256":"x"}])"),
                "invalid type: floating point `5.0`, expected u64"},
        Refusal{"size_negative", manifest_text(R"("files":[{"path":"a","size":-1,"sha256":"x"}])"),
                "invalid value: integer `-1`, expected u64"},
        Refusal{"size_exponent", manifest_text(R"("files":[{"path":"a","size":1e3,"sha256":"x"}])"),
                "invalid type: floating point `1e3`, expected u64"},
        Refusal{"size_above_64_bits",
                manifest_text(R"("files":[{"path":"a","size":18446744073709551616,"sha256":"x"}])"),
                "invalid value: integer `18446744073709551616`, expected u64"},
        Refusal{"path_twice", manifest_text(R"("files":[{"path":"a","path":"b","size":1,"sha256":"x"}])"),
                "duplicate field `path`"},
        Refusal{"files_object", manifest_text(R"("files":{})"), "invalid type: map, expected a sequence"},
        Refusal{"args_null", manifest_text(R"("files":[],"args":null)"), "invalid type: null, expected a sequence"},
        Refusal{"signature_number", manifest_text(R"("files":[],"signature":1)"),
                "invalid type: integer `1`, expected a string"},
        Refusal{"array_of_nine", R"(["g","b","1","v","x",[],7,[],null])",
                "invalid length 9, expected struct Manifest with 10 elements"},
        Refusal{"array_of_eleven", R"(["g","b","1","v","x",[],7,[],null,null,1])",
                "invalid length 11, expected fewer elements in array"},
        Refusal{"file_entry_array_of_two", manifest_text(R"("files":[["a",1]])"),
                "invalid length 2, expected struct FileEntry with 3 elements"}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts that are not JSON are refused with the JSON library's own message, as the tree reader
// gives it; a NUL byte, which the library takes for the end of the text, ends nothing.
TEST(ManifestReading, TextThatIsNotJsonCarriesTheLibrarysMessage) {
  // Escapes, including a surrogate pair, must decode to UTF-8 in the stored path, as the next
  // check spells out byte by byte.
  const std::string valid = manifest_text(R"("files":[{"path":"a\u00e9\ud83d\ude00","size":3,"sha256":"x"}])");
  ASSERT_TRUE(parse_manifest(valid));
  EXPECT_EQ(parse_manifest(valid)->files.at(0).path, "a\xC3\xA9\xF0\x9F\x98\x80");
  // Empty text, trailing garbage, truncation, a misspelled literal, a lone surrogate escape, a
  // number too large for a double, and nesting 200 levels deep are all refused by the strict
  // reader.
  const std::string broken[] = {
      "",
      valid + "x",
      valid.substr(0, valid.size() - 1),
      manifest_text(R"("files":[],"x":tru)"),
      manifest_text(R"("files":[],"x":"\uD800")"),
      manifest_text(R"("files":[],"x":1e999)"),
      manifest_text(R"("files":[],"x":)" + std::string(200, '[') + std::string(200, ']')),
  };
  for (const auto& text : broken) {
    const auto m = parse_manifest(text);
    ASSERT_FALSE(m) << text;
    // The expected message is whatever parse_strict_json gives for the same text, so the manifest
    // reader must pass syntax errors through without rewording them.
    EXPECT_EQ(m.error().text(), parse_strict_json(text).error().text()) << text;
  }
  EXPECT_FALSE(parse_manifest(valid + std::string(1, '\0') + "x"));
}

// Only game, build (taken from build_id), version, executable, args and files enter the payload,
// with keys in sorted order. branch, total_size, signature and cdn are set here only to show they
// are left out. File entry keys also come out sorted, as path, sha256, size.
TEST(SignedPayload, ExactBytes) {
  Manifest m;
  m.game = "demo";
  m.branch = "beta";
  m.build_id = "b-42";
  m.version = "1.0.0";
  m.executable = "bin/Demo.x86_64";
  m.args = {"--fullscreen", "-w"};
  m.total_size = 999;
  // The size 2^64 − 1 must be written in full digits. The second path holds non-ASCII letters,
  // kept as raw UTF-8 bytes, and double quotes, escaped with a backslash.
  m.files = {{"z/last.bin", 18446744073709551615u, kHash}, {"Данные/мир \"1\".pak", 0, "AB"}};
  m.signature = "ignored";
  m.cdn = Cdn{"https://cdn", "q", 1};
  EXPECT_EQ(signed_payload(m),
            R"({"args":["--fullscreen","-w"],"build":"b-42","executable":"bin/Demo.x86_64","files":[)"
            R"({"path":"z/last.bin","sha256":")" +
                kHash +
                R"(","size":18446744073709551615},)"
                "{\"path\":\"\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5/\xd0\xbc\xd0\xb8\xd1\x80 \\\"1\\\".pak\","
                R"("sha256":"AB","size":0}],"game":"demo","version":"1.0.0"})");
}

// A default Manifest gives empty arrays for args and files rather than omitting them.
TEST(SignedPayload, EmptyListsAndEscapes) {
  Manifest m;
  m.game = "g";
  m.build_id = "1";
  m.version = "v";
  m.executable = std::string("a\\b/c\x7f\b\t\n\f\r\x01\x1f", 13);
  EXPECT_EQ(signed_payload(m),
            "{\"args\":[],\"build\":\"1\",\"executable\":\"a\\\\b/c\x7f\\b\\t\\n\\f\\r\\u0001\\u001f\","
            "\"files\":[],\"game\":\"g\",\"version\":\"v\"}");
}

// A content key must be exactly 64 characters, all from 0-9 and a-f. Length alone is not enough: a
// path-shaped text padded to 64 characters (22 + 42) is still refused, because '.' and '/' fall
// outside the set.
TEST(ContentKey, OnlySixtyFourLowerCaseHexDigits) {
  EXPECT_TRUE(is_content_key(std::string(64, '0')));
  EXPECT_TRUE(is_content_key("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(is_content_key(std::string(63, 'a')));
  EXPECT_FALSE(is_content_key(std::string(65, 'a')));
  EXPECT_FALSE(is_content_key(std::string(64, 'A')));
  EXPECT_FALSE(is_content_key("../../../../etc/passwd" + std::string(42, 'a')));
  EXPECT_FALSE(is_content_key(""));
  // Each character at the edges of the two ranges, first and last of the key alike.
  const std::vector<std::pair<char, bool>> digits = {{'0', true},  {'9', true},   {'a', true},     {'f', true},
                                                     {'/', false}, {':', false},  {'`', false},    {'g', false},
                                                     {'F', false}, {'\0', false}, {'\x80', false}, {'\xff', false}};
  // In ASCII, '/' and ':' sit just outside '0'-'9', and '`' and 'g' just outside 'a'-'f'. NUL,
  // 0x80 and 0xff check that byte values read as signed chars are not let through.
  for (const auto& [c, hex] : digits) {
    // The tested character goes at the first, a middle and the last position of a key otherwise
    // made of valid 'b' digits, so only that one character decides the result.
    for (const std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
      std::string key(64, 'b');
      key[at] = c;
      // The cast goes through unsigned char first, so bytes above 0x7f print as 128–255 rather
      // than as negative numbers.
      EXPECT_EQ(is_content_key(key), hex) << static_cast<int>(static_cast<unsigned char>(c)) << " at " << at;
    }
  }
}

}  // namespace
}  // namespace pelmoran::core

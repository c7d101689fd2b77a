/*
 * Tests the install state record: decimal text for 128-bit mtimes, the exact text save_state
 * writes, and how parse_state, load_state and load_recorded_state read it back. A table of cases
 * pins the strict reading rules and checks that all three readers accept and reject the same
 * inputs and yield the same record. Other tests cover large records with a reused save buffer,
 * saves that fail or find a folder or link in the way, the hinted lookup find_recorded, and the
 * mtime conversion from stat.
 */
#include "core/install_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/paths.h"
#include "core/state_reader.h"
#include "ports/unique_fd.h"
#include "fixture_support.h"

namespace pelmoran::core {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The record's text as save_state writes it.
std::string state_text(const InstallState& state) {
  // append_state_text appends, so starting from an empty string yields exactly the record's text.
  std::string text;
  append_state_text(text, state);
  return text;
}

// The engine folder of `game`, made and opened as an install run holds it.
ports::UniqueFd engine_folder(const std::filesystem::path& game) {
  // create_directories succeeds when the folder already exists, so this can be called again for
  // the same game.
  std::filesystem::create_directories(game / ".pelmoran");
  // The read-only directory descriptor is what the buffer-taking save_state overload writes into.
  return ports::UniqueFd(::open((game / ".pelmoran").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Sixty-four 'a' characters fill the sha256 field of every test file.
const std::string kHash(64, 'a');

// 2^128 - 1 and 2^64, as python3 prints them.
constexpr const char* kMax128 = "340282366920938463463374607431768211455";
constexpr const char* kTwoTo64 = "18446744073709551616";

// The exact file for paths B/x, a, a/b, ab: byte order puts capitals first, a path before the
// longer paths that begin with it, and "/" before letters.
std::string four_path_state() {
  return std::string(
             "{\n"
             "  \"game\": \"demo\",\n"
             "  \"branch\": \"main\",\n"
             "  \"build_id\": \"b-7\",\n"
             "  \"version\": \"1.2.3\",\n"
             "  \"executable\": \"bin/demo\",\n"
             "  \"args\": [\n"
             "    \"--fullscreen\",\n"
             "    \"say \\\"hi\\\"\\\\\\u001f\\n\"\n"
             "  ],\n"
             "  \"files\": {\n"
             "    \"B/x\": {\n"
             "      \"size\": 0,\n"
             "      \"sha256\": \"") +
         kHash +
         "\",\n"
         "      \"mtime\": 0\n"
         "    },\n"
         "    \"a\": {\n"
         "      \"size\": 18446744073709551615,\n"
         "      \"sha256\": \"" +
         kHash +
         "\",\n"
         "      \"mtime\": " +
         kMax128 +
         "\n"
         "    },\n"
         "    \"a/b\": {\n"
         "      \"size\": 5,\n"
         "      \"sha256\": \"" +
         kHash +
         "\",\n"
         "      \"mtime\": " +
         kTwoTo64 +
         "\n"
         "    },\n"
         "    \"ab\": {\n"
         "      \"size\": 7,\n"
         "      \"sha256\": \"" +
         kHash +
         "\",\n"
         "      \"mtime\": 1700000000123456789\n"
         "    }\n"
         "  },\n"
         "  \"complete\": true\n"
         "}";
}

// 2^n in decimal by doubling digit strings: a reckoning of its own, beside the code under test.
std::string power_of_two(int n) {
  // Digits are kept least significant first, so each doubling runs its carry forward and can
  // append a new top digit.
  std::string digits = "1";  // least significant first
  for (int i = 0; i < n; ++i) {
    int carry = 0;
    for (char& d : digits) {
      // For example, digit 7 with carry 1 gives 15, so 5 is written and 1 is carried.
      const int v = (d - '0') * 2 + carry;
      d = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    if (carry) digits += static_cast<char>('0' + carry);
  }
  // Reversed into the usual most-significant-first order.
  return {digits.rbegin(), digits.rend()};
}

TEST(Uint128Text, MatchesIndependentDecimal) {
  std::string two_to_128 = power_of_two(128);
  --two_to_128.back();  // ends in 6: no borrow
  ASSERT_EQ(two_to_128, kMax128);
  ASSERT_EQ(power_of_two(64), kTwoTo64);
  // The converter must agree with the independent doubling at the top of the range, at 2^64 and at
  // zero.
  EXPECT_EQ(uint128_to_string(~Uint128{0}), kMax128);
  EXPECT_EQ(uint128_to_string(Uint128{1} << 64), kTwoTo64);
  EXPECT_EQ(uint128_to_string(0), "0");
  EXPECT_EQ(parse_uint128(kMax128), ~Uint128{0});
  EXPECT_EQ(parse_uint128(kTwoTo64), Uint128{1} << 64);
  // Parsing rejects one past the maximum, a leading zero and empty text.
  EXPECT_FALSE(parse_uint128("340282366920938463463374607431768211456"));  // 2^128
  EXPECT_FALSE(parse_uint128("01"));
  EXPECT_FALSE(parse_uint128(""));
}

TEST(InstallStateFile, RoundTripsByteForByte) {
  const std::string text = four_path_state();
  const auto state = parse_state(text);
  ASSERT_TRUE(state);
  std::vector<std::string> order;
  // Files iterate in byte order, whatever order the text lists them in.
  for (const auto& [path, file] : state->files) order.push_back(path);
  EXPECT_EQ(order, (std::vector<std::string>{"B/x", "a", "a/b", "ab"}));
  EXPECT_EQ(state->files.at("a").mtime, ~Uint128{0});
  EXPECT_EQ(state->files.at("a/b").mtime, Uint128{1} << 64);
  EXPECT_EQ(state->args[1], "say \"hi\"\\\x1f\n");

  TempDir dir;
  // Writes into the game folder's .pelmoran/state.json. The text must equal the input byte for
  // byte, and no temporary file may remain.
  ASSERT_TRUE(save_state(*state, dir.path()).ok());
  EXPECT_EQ(read_file(dir.path() / ".pelmoran" / "state.json"), text);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".pelmoran" / "state.json.tmp"));
  EXPECT_EQ(load_state(dir.path()), state);
}

TEST(InstallStateFile, LayoutMatchesTheJsonLibraryPrettyPrinter) {
  // Within 64 bits the library can write the same record; its two-space layout is the format.
  InstallState state{{"g", "main", "1", "v", "run.sh", {"-x", "é/\x7f"}}, {}, false};
  // A path with non-ASCII letters, a space and quotes, plus args with é and a DEL byte, check that
  // escaping matches whatever the library writes for them.
  state.files["dir/ü \"q\".bin"] = LocalFile{3, kHash, 123456789};
  state.files["z"] = LocalFile{0, kHash, 0};
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [path, f] : state.files) {
    files[path] =
        nlohmann::ordered_json{{"size", f.size}, {"sha256", f.sha256}, {"mtime", static_cast<std::uint64_t>(f.mtime)}};
  }
  const nlohmann::ordered_json expected = {
      {"game", state.game},       {"branch", state.branch},         {"build_id", state.build_id},
      {"version", state.version}, {"executable", state.executable}, {"args", state.args},
      {"files", files},           {"complete", state.complete}};
  // dump(2) gives the library's two-space indented layout, which the record's writer must
  // reproduce exactly.
  EXPECT_EQ(state_text(state), expected.dump(2));
}

TEST(InstallStateFile, EmptyFilesAndArgsAreWrittenOnOneLine) {
  const InstallState state{{"g", "b", "1", "v", "x", {}}, {}, false};
  // An empty array and an empty object are written as [] and {} rather than being spread over
  // lines.
  EXPECT_EQ(state_text(state),
            "{\n  \"game\": \"g\",\n  \"branch\": \"b\",\n  \"build_id\": \"1\",\n  \"version\": \"v\",\n"
            "  \"executable\": \"x\",\n  \"args\": [],\n  \"files\": {},\n  \"complete\": false\n}");
}

// Builds one compact local-file object. Size and mtime are raw text so cases can place malformed
// numbers there.
std::string file_json(const std::string& size = "1", const std::string& mtime = "2") {
  return R"({"size":)" + size + R"(,"sha256":")" + kHash + R"(","mtime":)" + mtime + "}";
}

// Builds a compact record around a files value. The tail defaults to complete true, and an empty
// tail leaves complete out.
std::string record(const std::string& files, const std::string& tail = R"(,"complete":true)") {
  return R"({"game":"g","branch":"b","build_id":"1","version":"v","executable":"x","args":[],"files":)" + files + tail +
         "}";
}

// name becomes each case's test name through the name generator at the end of the instantiation.
struct ReadCase {
  const char* name;
  std::string text;
  bool accepted;
};

class StateReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StateReading, FollowsTheStrictRules) {
  EXPECT_EQ(parse_state(GetParam().text).has_value(), GetParam().accepted) << GetParam().text;
}

const std::string kOne = R"({"a":)" + file_json() + "}";
// The array form lists game, branch, build_id, version, executable, args and files in that order,
// here without complete.
const std::string kArray7 = R"(["g","b","1","v","x",[],)" + kOne + "]";

// Accepted cases: unknown members are ignored at any depth, a repeated path keeps one entry, a
// local file may be a three-element array, and the whole record may be an array of 7 or 8.
// Rejected cases: anything beyond one value and whitespace, a byte order mark, a repeated member
// of the record or of a local file, missing required members, negative, fractional, exponent or
// oversized numbers, wrong types, other array lengths, invalid UTF-8, a top-level string, and
// nesting 200 deep.
INSTANTIATE_TEST_SUITE_P(
    Rows, StateReading,
    ::testing::Values(
        ReadCase{"plain", record(kOne), true},
        ReadCase{"surrounding_whitespace", " \t\r\n" + record(kOne) + "\n ", true},
        ReadCase{"without_complete", record(kOne, ""), true},
        ReadCase{"without_args",
                 R"({"game":"g","branch":"b","build_id":"1","version":"v","executable":"x","files":{}})", true},
        ReadCase{"extra_member", record(kOne, R"(,"extra":{"deep":[1,{"x":null}]})"), true},
        ReadCase{"extra_member_in_local_file", record(R"({"a":{"size":1,"sha256":"s","mtime":2,"x":"y"}})"), true},
        ReadCase{"repeated_path", record(R"({"a":)" + file_json("1") + R"(,"a":)" + file_json("9") + "}"), true},
        // Escaped paths are read into memory of their own; out of order, and "a" given twice.
        ReadCase{"escaped_unsorted_repeated_paths",
                 record(R"({"b":)" + file_json("1") + R"(,"\u0061":)" + file_json("2") + R"(,"a\/c":)" +
                        file_json("3") + R"(,"a":)" + file_json("4") + "}"),
                 true},
        ReadCase{"local_file_as_array", record(R"({"a":[1,"s",2]})"), true}, ReadCase{"array_form_7", kArray7, true},
        ReadCase{"array_form_8", R"(["g","b","1","v","x",[],{},false])", true},
        ReadCase{"mtime_max", record(R"({"a":)" + file_json("1", kMax128) + "}"), true},
        ReadCase{"empty_file", "", false}, ReadCase{"only_whitespace", " \n\t ", false},
        ReadCase{"second_value", record(kOne) + " {}", false}, ReadCase{"trailing_byte", record(kOne) + "x", false},
        ReadCase{"nul_after_the_value", record(kOne) + std::string(1, '\0') + "x", false},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF" + record(kOne), false},
        ReadCase{"game_twice",
                 R"({"game":"g","game":"h","branch":"b","build_id":"1","version":"v","executable":"x","files":{}})",
                 false},
        ReadCase{"size_twice_in_local_file", record(R"({"a":{"size":1,"size":1,"sha256":"s","mtime":2}})"), false},
        ReadCase{"missing_game", R"({"branch":"b","build_id":"1","version":"v","executable":"x","files":{}})", false},
        ReadCase{"missing_executable", R"({"game":"g","branch":"b","build_id":"1","version":"v","files":{}})", false},
        ReadCase{"missing_files", R"({"game":"g","branch":"b","build_id":"1","version":"v","executable":"x"})", false},
        ReadCase{"missing_mtime", record(R"({"a":{"size":1,"sha256":"s"}})"), false},
        ReadCase{"files_as_array", record("[]"), false}, ReadCase{"files_null", record("null"), false},
        ReadCase{"size_negative", record(R"({"a":)" + file_json("-1") + "}"), false},
        ReadCase{"size_minus_zero", record(R"({"a":)" + file_json("-0") + "}"), false},
        ReadCase{"size_with_fraction", record(R"({"a":)" + file_json("12.0") + "}"), false},
        ReadCase{"size_above_64_bits", record(R"({"a":)" + file_json(kTwoTo64) + "}"), false},
        ReadCase{"mtime_with_exponent", record(R"({"a":)" + file_json("1", "1e3") + "}"), false},
        ReadCase{"mtime_above_128_bits",
                 record(R"({"a":)" + file_json("1", "340282366920938463463374607431768211456") + "}"), false},
        ReadCase{"mtime_as_string", record(R"({"a":)" + file_json("1", "\"2\"") + "}"), false},
        ReadCase{"args_null",
                 R"({"game":"g","branch":"b","build_id":"1","version":"v","executable":"x","args":null,"files":{}})",
                 false},
        ReadCase{"args_with_number",
                 R"({"game":"g","branch":"b","build_id":"1","version":"v","executable":"x","args":[1],"files":{}})",
                 false},
        ReadCase{"complete_as_string", record(kOne, R"(,"complete":"true")"), false},
        ReadCase{"game_null", R"({"game":null,"branch":"b","build_id":"1","version":"v","executable":"x","files":{}})",
                 false},
        ReadCase{"array_form_6", R"(["g","b","1","v","x",[]])", false},
        ReadCase{"array_form_9", R"(["g","b","1","v","x",[],{},false,1])", false},
        ReadCase{"local_file_array_of_2", record(R"({"a":[1,"s"]})"), false},
        ReadCase{"invalid_utf8", record(kOne, ",\"x\":\"\xff\""), false},
        ReadCase{"top_level_string", "\"state\"", false},
        ReadCase{"too_deep", record(kOne, ",\"x\":" + std::string(200, '[') + std::string(200, ']')), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Flattens the record's files into RecordedFile rows, in the map's byte order, for the
// table-taking save_state overload.
std::vector<RecordedFile> table_of(const InstallState& state) {
  std::vector<RecordedFile> table;
  for (const auto& [path, file] : state.files) table.push_back({path, file.size, file.sha256, file.mtime});
  return table;
}

// Writes a RecordedState through the overload that takes the header, the file rows and
// completeness separately.
std::string text_of(const RecordedState& recorded) {
  std::string text;
  append_state_text(text, recorded, recorded.files, recorded.complete);
  return text;
}

// load_state parses the file as it reads it; it must decide every case as parse_state does. The
// install run reads the same file as a flat table of views: it must hold the same record.
TEST_P(StateReading, LoadingTheFileAndTheFlatTableDecideAlike) {
  TempDir dir;
  write_file(dir.path() / ".pelmoran" / "state.json", GetParam().text);
  const auto parsed = parse_state(GetParam().text);
  // load_state must return exactly what parse_state does, including an empty result for every
  // rejected case.
  EXPECT_EQ(load_state(dir.path()), parsed) << GetParam().text;

  std::optional<RecordedState> recorded = load_recorded_state(dir.path());
  ASSERT_EQ(recorded.has_value(), parsed.has_value()) << GetParam().text;
  if (!parsed) return;
  // The source is reset after the move, so any view still tied to it would no longer be live when
  // text_of reads the moved record.
  const RecordedState moved = std::move(*recorded);  // the views stay valid when the record moves
  recorded.reset();
  EXPECT_EQ(text_of(moved), state_text(*parsed));
}

TEST(InstallStateFile, LargeRecordAcrossManyReadsAndAReusedSaveBuffer) {
  InstallState big{{"g", "b", "1", "v", "x", {"--a"}}, {}, true};
  // 3000 files over seven folders, with mtimes from 2^0 to 2^99 so that many exceed 64 bits.
  for (int i = 0; i < 3000; ++i) {
    big.files["dir" + std::to_string(i % 7) + "/file-" + std::to_string(i) + ".bin"] =
        LocalFile{static_cast<std::uint64_t>(i), kHash, Uint128{1} << (i % 100)};
  }
  TempDir dir;
  // The buffer starts with unrelated text, which must not appear in the saved file.
  std::string buffer = "left over from before";
  ASSERT_TRUE(save_state(big, table_of(big), big.complete, engine_folder(dir.path()).get(), buffer).ok());
  // 4u << 16 is 262'144 bytes, so the file is far larger than the small records elsewhere.
  ASSERT_GT(std::filesystem::file_size(dir.path() / ".pelmoran" / "state.json"), 4u << 16);
  EXPECT_EQ(load_state(dir.path()), big);

  // The same buffer for a smaller record: nothing of the larger text remains.
  const InstallState small{{"g", "b", "2", "v", "x", {}}, {}, false};
  ASSERT_TRUE(save_state(small, table_of(small), small.complete, engine_folder(dir.path()).get(), buffer).ok());
  EXPECT_EQ(read_file(dir.path() / ".pelmoran" / "state.json"), state_text(small));
}

TEST(InstallStateFile, ReadingDefaultsAndRepeatedPath) {
  const auto no_complete = parse_state(record(kOne, ""));
  ASSERT_TRUE(no_complete);
  // Without complete the record reads as not complete, and the seven-element array form likewise.
  EXPECT_FALSE(no_complete->complete);
  const auto seven = parse_state(kArray7);
  ASSERT_TRUE(seven);
  EXPECT_FALSE(seven->complete);
  EXPECT_EQ(seven->files.at("a"), (LocalFile{1, kHash, 2}));
  const auto repeated = parse_state(record(R"({"a":)" + file_json("1") + R"(,"a":)" + file_json("9") + "}"));
  ASSERT_TRUE(repeated);
  // The later of the two entries for "a" is kept, so its size is 9.
  EXPECT_EQ(repeated->files.size(), 1u);
  EXPECT_EQ(repeated->files.at("a").size, 9u);

  // The same path escaped and plain, out of order: one entry, the later one, in byte order.
  const auto escaped = parse_state(record(R"({"b":)" + file_json("1") + R"(,"\u0061":)" + file_json("2") +
                                          R"(,"a\/c":)" + file_json("3") + R"(,"a":)" + file_json("4") + "}"));
  ASSERT_TRUE(escaped);
  std::vector<std::pair<std::string, std::uint64_t>> sizes;
  for (const auto& [path, file] : escaped->files) sizes.emplace_back(path, file.size);
  EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 4}, {"a/c", 3}, {"b", 1}}));
}

// A hint names where the path likely stands; it is taken only when it names the path itself.
TEST(RecordedTable, FindsAPathWhereverTheHintPoints) {
  const std::vector<RecordedFile> table = {{"a", 1, kHash, 0}, {"b/c", 2, kHash, 0}, {"d", 3, kHash, 0}};
  const struct {
    std::string_view path;
    std::size_t hint;
    const RecordedFile* found;
  } cases[] = {
      {"b/c", 1, &table[1]}, {"b/c", 0, &table[1]},      {"b/c", 2, &table[1]},
      {"b/c", 3, &table[1]}, {"d", SIZE_MAX, &table[2]}, {"a", 2, &table[0]},
      {"b", 1, nullptr},     {"e", 2, nullptr},          {"b/c/", 1, nullptr},
  };
  // Every hint, including the out-of-range 3 and SIZE_MAX, finds a present path. The prefix "b",
  // the absent "e" and "b/c/" give null.
  for (const auto& c : cases) EXPECT_EQ(find_recorded(table, c.path, c.hint), c.found) << c.path << " hint " << c.hint;
}

TEST(InstallStateFile, LoadIsAbsentWithoutAFile) {
  TempDir dir;
  // Both a game folder with no record and a folder that does not exist give an empty result.
  EXPECT_FALSE(load_state(dir.path()));
  EXPECT_FALSE(load_state(dir.path() / "missing"));
  std::filesystem::create_directories(dir.path() / ".pelmoran" / "state.json");  // a folder, not a file
  EXPECT_FALSE(load_state(dir.path()));
}

TEST(InstallStateFile, SaveFailsWhenTheEngineFolderIsAFile) {
  TempDir dir;
  write_file(dir.path() / ".pelmoran", "not a folder");
  const InstallState state{{"g", "b", "1", "v", "x", {}}, {}, true};
  const auto saved = save_state(state, dir.path());
  ASSERT_FALSE(saved.ok());
  // The error carries a nonzero OS error, and the file standing at the engine folder's name is
  // left as it was.
  EXPECT_NE(saved.error().os_error(), 0);
  EXPECT_EQ(read_file(dir.path() / ".pelmoran"), "not a folder");
}

TEST(InstallStateFile, SaveReplacesTheRecordAndALeftoverTemporary) {
  TempDir dir;
  InstallState state{{"g", "b", "1", "v", "x", {}}, {}, false};
  ASSERT_TRUE(save_state(state, dir.path()).ok());
  // A partial temporary from an earlier run must neither block the next save nor remain after it.
  write_file(dir.path() / ".pelmoran" / "state.json.tmp", "half a reco");
  state.complete = true;
  state.files["f"] = LocalFile{1, kHash, 5};
  ASSERT_TRUE(save_state(state, dir.path()).ok());
  EXPECT_EQ(load_state(dir.path()), state);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".pelmoran" / "state.json.tmp"));
}

// A write cut short (a file-size limit, in a child process so nothing else is limited) fails
// naming the record, and the previous record is what a reader still finds.
TEST(InstallStateFile, FailedWriteKeepsThePreviousRecord) {
  TempDir dir;
  InstallState state{{"g", "b", "1", "v", "x", {}}, {}, true};
  ASSERT_TRUE(save_state(state, dir.path()).ok());
  state.build_id = "2";
  for (int i = 0; i < 20; ++i) state.files["file" + std::to_string(i)] = LocalFile{1, kHash, 5};
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    // A 256-byte limit is smaller than the new record with 20 files, so the write fails partway.
    const rlimit limit{256, 256};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string buffer;
    const auto saved = save_state(state, table_of(state), state.complete, engine_folder(dir.path()).get(), buffer);
    const bool named =
        !saved && saved.error().display() == "Ошибка диска: .pelmoran/state.json: File too large (os error 27)";
    ::_exit(named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(load_state(dir.path()));
  // The parent still reads build 1, so the cut-short write left the previous record readable.
  EXPECT_EQ(load_state(dir.path())->build_id, "1");
}

// The engine folder is the engine's own: a folder at the record or at its temporary file would
// fail every save, and is cleared; a link there is replaced as a link, never followed.
TEST(InstallStateFile, SaveClearsWhatStandsAtItsNames) {
  const InstallState state{{"g", "b", "1", "v", "x", {}}, {{"f", LocalFile{1, kHash, 5}}}, true};
  for (const char* name : {"state.json", "state.json.tmp"}) {
    for (const bool link : {false, true}) {
      SCOPED_TRACE(std::string(name) + (link ? ", a link to a folder outside" : ", a folder"));
      TempDir dir;
      const auto game = dir.path() / "game";
      const auto at = game / ".pelmoran" / name;
      // A file outside the game folder that must survive, showing the link's target is neither
      // followed nor emptied.
      write_file(dir.path() / "outside" / "keep", "keep");
      if (link) {
        std::filesystem::create_directories(at.parent_path());
        // A link to a folder outside stands at the record's or the temporary's name.
        std::filesystem::create_directory_symlink(dir.path() / "outside", at);
      } else {
        // Otherwise a non-empty folder stands there.
        write_file(at / "inner" / "file", "in the way");
      }
      ASSERT_TRUE(save_state(state, game).ok());
      EXPECT_EQ(load_state(game), state);
      // Afterwards the engine folder holds only state.json. The folder or link is gone, and so is
      // any temporary.
      EXPECT_EQ(testing::tree(game), (std::vector<std::string>{".pelmoran/", ".pelmoran/state.json"}));
      EXPECT_EQ(testing::tree(dir.path() / "outside"), std::vector<std::string>{"keep"});
    }
  }
}

TEST(MtimeRule, HundredNanosecondUnitsSince1970AndZeroBefore) {
  TempDir dir;
  const auto path = dir.path() / "f";
  write_file(path, "x");
  struct stat st;
  testing::set_mtime(path, 1'700'000'000, 123'456'789);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The result is nanoseconds since 1970, cut down to a multiple of 100: 123'456'789 ns becomes
  // 123'456'700.
  EXPECT_EQ(uint128_to_string(mtime_of(st)), "1700000000123456700");
  testing::set_mtime(path, 0, 99);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 99 ns past the epoch cuts down to 0, and a day before 1970 also gives 0 rather than a negative
  // or wrapped value.
  EXPECT_EQ(mtime_of(st), 0u);
  testing::set_mtime(path, -86'400, 5);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(mtime_of(st), 0u);
}

}  // namespace
}  // namespace pelmoran::core

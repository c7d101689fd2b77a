#include "shell/settings.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"
#include "shell/app_state.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;

Settings with(const std::function<void(Settings&)>& change) {
  Settings s = default_settings();
  change(s);
  return s;
}

TEST(DefaultSettings, MatchTheTable) {
  const Settings s = default_settings();
  EXPECT_EQ(s.api_url, pelmoran::build::kDefaultApiUrl);
  EXPECT_FALSE(s.library_dir.has_value());
  EXPECT_EQ(s.concurrency, 6u);
  EXPECT_FALSE(s.max_mbps.has_value());
  EXPECT_TRUE(s.close_to_tray);
  EXPECT_FALSE(s.start_minimized);
  EXPECT_TRUE(s.effects);
  EXPECT_TRUE(s.discord_rpc);
  EXPECT_TRUE(s.notifications);
  EXPECT_TRUE(s.auto_update_games);
  EXPECT_TRUE(s.branches.empty());
  EXPECT_EQ(Settings{}, s);
}

struct ReadCase {
  const char* name;
  std::string text;
  Settings expected;  // default_settings() where the whole file is refused
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsFileReader, ReadsOrFallsBackToDefaults) {
  const auto parsed = parse_settings_text(GetParam().text);
  const Settings got = parsed ? *parsed : default_settings();
  EXPECT_EQ(got, GetParam().expected);
}

const Settings kDefaults = default_settings();

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileReader,
    ::testing::Values(
        ReadCase{"Empty", "", kDefaults},
        ReadCase{"OnlyWhitespace", " \n\t\r ", kDefaults},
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
                   s.api_url = "https://x.test";
                   s.concurrency = 3;
                 })},
        ReadCase{"ArrayOfEleven",
                 R"(["u", "/g", 1, 2.5, false, true, false, false, false, false, {"a": "beta"}])",
                 Settings{"u", "/g", 1, 2.5, false, true, false, false, false, false, {{"a", "beta"}}}},
        ReadCase{"ArrayOfTwelve", R"(["u", null, 1, null, true, false, true, true, true, true, {}, 1])", kDefaults},
        ReadCase{"ArrayWrongType", R"(["u", 5])", kDefaults},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"discord_rpc\": false}", kDefaults},
        ReadCase{"TrailingData", R"({"discord_rpc": false} x)", kDefaults},
        ReadCase{"SecondValue", R"({"discord_rpc": false}{})", kDefaults},
        ReadCase{"TrailingWhitespace", "{\"discord_rpc\": false}\r\n\t ", with([](Settings& s) { s.discord_rpc = false; })},
        ReadCase{"Comment", "// c\n{\"discord_rpc\": false}", kDefaults},
        ReadCase{"NotARecord", R"("text")", kDefaults},
        ReadCase{"Number", "5", kDefaults},
        ReadCase{"Null", "null", kDefaults},
        ReadCase{"Truncated", R"({"discord_rpc": false,)", kDefaults},
        ReadCase{"InvalidUtf8", "{\"api_url\": \"\xC3\x28\", \"discord_rpc\": false}", kDefaults},
        ReadCase{"MaxMbpsHalf", R"({"max_mbps": 2.5})", with([](Settings& s) { s.max_mbps = 2.5; })},
        ReadCase{"MaxMbpsInteger", R"({"max_mbps": 5})", with([](Settings& s) { s.max_mbps = 5.0; })},
        ReadCase{"MaxMbpsNegative", R"({"max_mbps": -1})", with([](Settings& s) { s.max_mbps = -1.0; })},
        ReadCase{"MaxMbpsNull", R"({"max_mbps": null})", kDefaults},
        ReadCase{"MaxMbpsText", R"({"discord_rpc": false, "max_mbps": "5"})", kDefaults},
        ReadCase{"LibraryDirEmpty", R"({"library_dir": ""})", with([](Settings& s) { s.library_dir = ""; })},
        ReadCase{"Branches", R"({"branches": {"a": "beta", "b": "main", "a": "last"}})",
                 with([](Settings& s) { s.branches = {{"a", "last"}, {"b", "main"}}; })},
        ReadCase{"BranchValueNotText", R"({"discord_rpc": false, "branches": {"a": 1}})", kDefaults},
        ReadCase{"BranchesArray", R"({"discord_rpc": false, "branches": []})", kDefaults},
        ReadCase{"Escapes", R"({"api_url": "a\"\\\u00e9\u0001"})", with([](Settings& s) { s.api_url = "a\"\\\xC3\xA9\x01"; })}),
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
        ValueCase{"ConcurrencyFraction", json{{"concurrency", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
        ValueCase{"ConcurrencyWholeFloat", json{{"concurrency", 2.0}}, "invalid type: floating point `2.0`, expected u64"},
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

TEST(SettingsWriter, MaxMbpsForms) {
  const struct {
    std::optional<double> value;
    const char* written;
  } cases[] = {
      {2.5, "2.5"}, {5.0, "5.0"}, {std::nullopt, "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    Settings s = default_settings();
    s.max_mbps = c.value;
    const std::string text = settings_to_json_text(s);
    EXPECT_NE(text.find(std::string("\"max_mbps\": ") + c.written + ",\n"), std::string::npos) << c.written;
  }
}

TEST(FormatF64, ShortestRoundTripWithFraction) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},         {-0.0, "-0.0"},        {5.0, "5.0"},          {2.5, "2.5"},
      {0.1, "0.1"},         {-1.25, "-1.25"},      {100.0, "100.0"},      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},                {1e16, "1e16"},
      {1e17, "1e17"},       {1.5e300, "1.5e300"},  {0.00001, "0.00001"},  {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},   {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.value), c.text);
    EXPECT_EQ(json::parse(format_f64(c.value)).get<double>(), c.value) << c.text;
  }
}

TEST(SettingsWriter, RoundTripsThroughTheReader) {
  const Settings s{"https://a.test/", "/srv/игры", 16, 0.1, false, true, true, false, true, false,
                   {{"a", "main"}, {"b-2", "beta"}, {"zz", "\t"}}};
  const std::string text = settings_to_json_text(s);
  EXPECT_NE(text.back(), '\n');
  const auto back = parse_settings_text(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

class SettingsFiles : public testing::XdgTestEnv {};

TEST_F(SettingsFiles, PathFollowsXdgConfigHome) {
  EXPECT_EQ(settings_path(), settings_file());
  set_env("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(settings_path(), root_ / "home" / ".config" / "com.pelmoran.launcher" / "settings.json");
  unset_env("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_path(), root_ / "home" / ".config" / "com.pelmoran.launcher" / "settings.json");
}

TEST_F(SettingsFiles, UnresolvableConfigDirIsFatal) {
  unset_env("XDG_CONFIG_HOME");
  unset_env("HOME");
  EXPECT_EXIT(settings_path(), ::testing::ExitedWithCode(101), "config dir");
}

TEST_F(SettingsFiles, MissingFileGivesDefaultsAndFirstSaveCreatesIt) {
  EXPECT_EQ(load_settings(), default_settings());
  const Settings s = with([](Settings& v) { v.max_mbps = 5.0; v.branches = {{"g", "beta"}}; });
  const auto saved = save_settings_file(s);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(settings_file()), settings_to_json_text(s));
  EXPECT_EQ(load_settings(), s);
  EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".tmp"));
}

TEST_F(SettingsFiles, SaveReplacesAnExistingFile) {
  write_file(settings_file(), std::string(4096, ' ') + "{\"start_minimized\": true}");
  EXPECT_TRUE(load_settings().start_minimized);
  const Settings s = with([](Settings& v) { v.concurrency = 2; });
  const auto saved = save_settings_file(s);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(settings_file()), settings_to_json_text(s));
}

TEST_F(SettingsFiles, BadFileGivesDefaults) {
  write_file(settings_file(), "{\"discord_rpc\": false, \"concurrency\": \"8\"}");
  EXPECT_EQ(load_settings(), default_settings());
  std::filesystem::remove(settings_file());
  std::filesystem::create_directories(settings_file());  // a folder where the file should be
  EXPECT_EQ(load_settings(), default_settings());
}

TEST_F(SettingsFiles, WhatIsNotASettingsFileGivesDefaultsAtOnce) {
  const std::string valid = "{\"start_minimized\": true}";
  const std::function<void(const std::filesystem::path&)> plant[] = {
      [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
      [](const auto& at) { std::filesystem::create_symlink("/dev/zero", at); },
      [&](const auto& at) { write_file(at, valid + std::string(1024 * 1024, ' ')); },  // valid, but over 1 MiB
  };
  core::testing::run_with_deadline(std::chrono::seconds(10), [&] {
    for (const auto& put : plant) {
      std::filesystem::remove(settings_file());
      std::filesystem::create_directories(settings_file().parent_path());
      put(settings_file());
      EXPECT_EQ(load_settings(), default_settings());
    }
  });
  // A link to a real settings file is still followed.
  std::filesystem::remove(settings_file());
  write_file(root_ / "dotfiles" / "settings.json", valid);
  std::filesystem::create_symlink(root_ / "dotfiles" / "settings.json", settings_file());
  EXPECT_TRUE(load_settings().start_minimized);
}

TEST_F(SettingsFiles, FolderThatCannotBeCreatedIsReturned) {
  write_file(root_ / "plain-file", "x");
  set_env("XDG_CONFIG_HOME", (root_ / "plain-file").string());
  const auto saved = save_settings_file(default_settings());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().os_error(), ENOTDIR);
  EXPECT_EQ(saved.error().text(), "Not a directory (os error 20)");
}

TEST_F(SettingsFiles, FailedReplaceLeavesNoTemporaryFile) {
  std::filesystem::create_directories(settings_file() / "occupied");  // rename over a non-empty folder fails
  EXPECT_FALSE(save_settings_file(default_settings()));
  EXPECT_TRUE(std::filesystem::is_directory(settings_file() / "occupied"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(settings_file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"}) << "no temporary file is left";
}

TEST_F(SettingsFiles, GamesDir) {
  EXPECT_EQ(games_dir(default_settings()), default_games());
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = ""; })), default_games());
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = " rel/lib "; })), std::filesystem::path(" rel/lib "));
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = "/srv/games"; })), std::filesystem::path("/srv/games"));
  unset_env("XDG_DATA_HOME");
  EXPECT_EQ(games_dir(default_settings()), root_ / "home" / ".local/share" / "com.pelmoran.launcher" / "games");
}

TEST_F(SettingsFiles, UnresolvableDataDirIsFatalOnlyWhenNeeded) {
  unset_env("XDG_DATA_HOME");
  unset_env("HOME");
  EXPECT_EQ(games_dir(with([](Settings& s) { s.library_dir = "/lib"; })), std::filesystem::path("/lib"));
  EXPECT_EXIT(games_dir(default_settings()), ::testing::ExitedWithCode(101), "data dir");
}

TEST_F(SettingsFiles, GameDirForSlug) {
  AppState state;
  auto dir = game_dir_for_slug(state, "my-game-2");
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir.value(), default_games() / "my-game-2");

  state.settings.replace(with([](Settings& s) { s.library_dir = "/srv/lib"; }));
  EXPECT_EQ(game_dir_for_slug(state, "g").value(), std::filesystem::path("/srv/lib/g"));

  for (const std::string bad : {"", "G", "a_b", "a.b", "a/b", "a\\b", "a b", "é", ".."}) {
    const auto refused = game_dir_for_slug(state, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), Error::other("bad slug"));
  }
}

}  // namespace
}  // namespace pelmoran::shell

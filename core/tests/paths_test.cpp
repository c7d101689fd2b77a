#include "core/paths.h"

#include <gtest/gtest.h>

#include "fixture_support.h"

namespace pelmoran::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(SlugRule, AcceptsOnlyLowerCaseLettersDigitsAndHyphens) {
  const struct {
    std::string slug;
    bool valid;
  } cases[] = {
      {"game", true},     {"my-game-2", true},
      {"-", true},        {"0", true},
      {"", false},        {"Game", false},
      {"my_game", false}, {"a.b", false},
      {"..", false},      {"a/b", false},
      {"a\\b", false},    {"a b", false},
      {"ж", false},       {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_slug(c.slug), c.valid) << c.slug;
}

TEST(SafeJoin, RefusesAnythingButPlainNamesBelowTheRoot) {
  const std::vector<std::string> refused = {
      "",    "/a",    "a\\b",   "\\a", "a:b", "C:/x", "a//b", "a/",
      "./a", "a/./b", "a/../b", ".",   "..",  "../x", "a/..", std::string("a\0b", 3),
      "//",  "/",
  };
  for (const auto& path : refused) EXPECT_FALSE(safe_join("/games/demo", path)) << path;
}

TEST(SafeJoin, AppendsEachComponent) {
  EXPECT_EQ(safe_join("/games/demo", "a"), fs::path("/games/demo/a"));
  EXPECT_EQ(safe_join("/games/demo", "dir/sub/file.bin"), fs::path("/games/demo/dir/sub/file.bin"));
  EXPECT_EQ(safe_join("/games/demo", "...x/.hidden/Данные"), fs::path("/games/demo/...x/.hidden/Данные"));
  EXPECT_EQ(state_dir("/games/demo"), fs::path("/games/demo/.pelmoran"));
}

TEST(SafeJoin, TheCheckAloneAgreesWithTheJoin) {
  const std::vector<std::string> paths = {
      "",
      "/a",
      "a\\b",
      "a:b",
      "a//b",
      "a/",
      "./a",
      "a/./b",
      "a/../b",
      "..",
      std::string("a\0b", 3),
      "a",
      "dir/sub/file.bin",
      "...x/.hidden/Данные",
      "a/.b/..c",
  };
  for (const auto& path : paths) EXPECT_EQ(is_safe_path(path), safe_join("/games/demo", path).has_value()) << path;
  // The joined text itself, as launch and removal hand it to the system.
  EXPECT_EQ(safe_join("/games/demo/", "dir/f")->native(), "/games/demo/dir/f");
  EXPECT_EQ(safe_join("games", "dir/f")->native(), "games/dir/f");
}

// Names and paths are measured in bytes, as the system counts them: a two-byte letter counts two.
TEST(PathLimitsRule, EachNameAndTheWholePathInBytes) {
  const PathLimits limits;
  std::string longest_path(255, 'a');
  while (longest_path.size() + 256 <= 4095) longest_path += "/" + std::string(255, 'b');
  const struct {
    std::string path;
    bool fits;
  } cases[] = {
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
      {"dir/" + std::string(256, 'n') + "/file", false},
      {"dir/" + std::string(253, 'n') + "Ж", true},   // 255 bytes
      {"dir/" + std::string(254, 'n') + "Ж", false},  // 256 bytes
      {longest_path, true},
      {longest_path + "c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fits_path_limits(c.path, limits), c.fits) << c.path.size();
  EXPECT_FALSE(fits_path_limits("abc/defgh", PathLimits{.name_max = 4, .path_max = 100}));
  EXPECT_TRUE(fits_path_limits("abc/defg", PathLimits{.name_max = 4, .path_max = 100}));
}

TEST(EngineFolder, OnlyTheFolderAndWhatLiesInIt) {
  // In any case: a file system that ignores case opens the engine folder by either spelling.
  // And with dots and spaces after it, which a FAT or exFAT disk drops.
  for (const char* inside : {".pelmoran", ".pelmoran/x", ".pelmoran/tmp/a.part", ".Pelmoran/x", ".PELMORAN",
                             ".pelmoran./state.json", ".pelmoran /state.json", ".Pelmoran. . ./x", ".pelmoran."}) {
    EXPECT_TRUE(in_engine_folder(inside)) << inside;
  }
  for (const char* outside : {".pelmoranx", ".pelmoran.bak/x", "x/.pelmoran", "pelmoran", ".Pelmoranx/y",
                              " .pelmoran/x", "..pelmoran/x", ".pelmoran_/x"}) {
    EXPECT_FALSE(in_engine_folder(outside)) << outside;
  }
}

TEST(FoldPath, PathsOneFileSystemMergingNamesTakesForOne) {
  const std::pair<std::string, std::string> same[] = {
      {"data/Twin.bin", "data/twin.bin"},
      {"DATA/TWIN.BIN", "data/twin.bin"},
      {"Ärger/Ωmega", "ärger/ωmega"},
      {"\xC5\xBFum", "SUM"},                        // long s: its upper case is S
      {"k\xC4\xB1rm\xC4\xB1z\xC4\xB1", "KIRMIZI"},  // dotless i: its upper case is I
      {"k\xC4\xB1rm\xC4\xB1z\xC4\xB1", "kirmizi"},
      {"\xC7\x85", "\xC7\x86"},  // title case Dž: one letter with Ǆ and ǆ
      // Dots and spaces that end a name, which FAT, exFAT and Windows drop, in folders as well.
      {"data/x.", "data/x"},
      {"data/x ", "data/x"},
      {"data/x. . ", "data/x"},
      {"data./x", "data/x"},
      {"Data /X.", "data/x"},
      // One character precomposed or as a letter and a combining accent, in either case.
      {"caf\xC3\xA9", "cafe\xCC\x81"},
      {"CAF\xC3\x89/x", "cafe\xCC\x81/X"},
      {"\xE1\xBA\xA0\xCC\x82", "a\xCC\x82\xCC\xA3"},  // marks in either order: canonical order
  };
  for (const auto& [a, b] : same) EXPECT_EQ(fold_path(a), fold_path(b)) << a;
  const std::pair<std::string, std::string> different[] = {
      {"data/twin.bin", "data/twin.bim"},
      {"a\xFF"
       "b",
       "a\xFE"
       "b"},  // not UTF-8: the bytes as they are
      {"ä", "a"},
      {".x", "x"},    // only the end of a name
      {"x.y", "xy"},  // and nothing inside it
      {"x y", "xy"},
      {"\xEF\xAC\x81", "fi"},  // a compatibility ligature is a character of its own
  };
  for (const auto& [a, b] : different) EXPECT_NE(fold_path(a), fold_path(b)) << a;
  EXPECT_EQ(fold_path("a\xFF/B"), "a\xFF/b");
  EXPECT_EQ(fold_path("A\xFF\xC3\xA9. /B"),
            "a\xFF"
            "e\xCC\x81/b");
}

}  // namespace
}  // namespace pelmoran::core

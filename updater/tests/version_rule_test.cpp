// The launcher's version parser against the rule shared with the signing script and the local
// platform's release hook (tests/release/launcher-versions.tsv).
#include "updater/version.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace pelmoran::updater {
namespace {

TEST(VersionRule, TheSharedCasesAreWhatTheParserAccepts) {
  std::ifstream in(std::string(PELMORAN_SOURCE_DIR) + "/tests/release/launcher-versions.tsv");
  ASSERT_TRUE(in);
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    const auto tab = line.find('\t');
    const auto second = line.find('\t', tab + 1);
    ASSERT_NE(second, std::string::npos) << line;
    const std::string version = line.substr(0, tab);
    const std::string verdict = line.substr(tab + 1, second - tab - 1);
    ASSERT_TRUE(verdict == "accepted" || verdict == "refused") << line;
    EXPECT_EQ(parse_version(version).has_value(), verdict == "accepted") << version << ": " << line.substr(second + 1);
    ++cases;
  }
  EXPECT_GT(cases, 10);
}

}  // namespace
}  // namespace pelmoran::updater

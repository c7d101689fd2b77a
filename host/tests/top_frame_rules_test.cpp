#include "host/top_frame_rules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pelmoran::host {
namespace {

TEST(TopFrameRules, BlockEveryTopFrameDocumentButOurOrigins) {
  const auto rules = nlohmann::json::parse(top_frame_rules("pelmoran-app://localhost"));
  ASSERT_EQ(rules.size(), 2u);
  for (const auto& rule : rules) {
    EXPECT_EQ(rule["trigger"]["resource-type"], nlohmann::json::array({"document"}));
    EXPECT_EQ(rule["trigger"]["load-context"], nlohmann::json::array({"top-frame"}));
  }
  EXPECT_EQ(rules[0]["trigger"]["url-filter"], ".*");
  EXPECT_EQ(rules[0]["action"]["type"], "block");
  // Ours from the start of the address to the slash after the host: not "localhost.evil.example".
  EXPECT_EQ(rules[1]["trigger"]["url-filter"], "^pelmoran-app://localhost/");
  EXPECT_EQ(rules[1]["action"]["type"], "ignore-previous-rules");
  // Read as a pattern, an origin's dots and pluses match only themselves.
  EXPECT_EQ(nlohmann::json::parse(top_frame_rules("a+b://x.y"))[1]["trigger"]["url-filter"], "^a\\+b://x\\.y/");
}

}  // namespace
}  // namespace pelmoran::host

#include "host/top_frame_rules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pelmoran::host {
namespace {

TEST(TopFrameRules, BlockEveryTopFrameDocumentButOurPages) {
  const std::vector<std::string> pages = {"pelmoran-app://localhost/index.html",
                                          "pelmoran-app://localhost/notify.html"};
  const auto rules = nlohmann::json::parse(top_frame_rules(pages));
  ASSERT_EQ(rules.size(), 5u);
  for (const auto& rule : rules) {
    EXPECT_EQ(rule["trigger"]["resource-type"], nlohmann::json::array({"document"}));
    EXPECT_EQ(rule["trigger"]["load-context"], nlohmann::json::array({"top-frame"}));
  }
  EXPECT_EQ(rules[0]["trigger"]["url-filter"], ".*");
  EXPECT_EQ(rules[0]["action"]["type"], "block");
  // Each page alone or with a fragment, in its own letter case: not "LOCALHOST", not another path
  // or a query after it, not "localhost.evil.example".
  const char* allowed[] = {"^pelmoran-app://localhost/index\\.html$", "^pelmoran-app://localhost/index\\.html#",
                           "^pelmoran-app://localhost/notify\\.html$", "^pelmoran-app://localhost/notify\\.html#"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rules[i + 1]["trigger"]["url-filter"], allowed[i]);
    EXPECT_EQ(rules[i + 1]["trigger"]["url-filter-is-case-sensitive"], true);
    EXPECT_EQ(rules[i + 1]["action"]["type"], "ignore-previous-rules");
  }
  // Read as a pattern, an address's dots, pluses and question marks match only themselves.
  const std::vector<std::string> odd = {"a+b://x.y/p?q"};
  EXPECT_EQ(nlohmann::json::parse(top_frame_rules(odd))[1]["trigger"]["url-filter"], "^a\\+b://x\\.y/p\\?q$");
}

}  // namespace
}  // namespace pelmoran::host

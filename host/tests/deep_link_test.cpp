/*
 * Tests DeepLinks: a link from the first start is kept without calling the listener, and a second
 * start hands one link to listeners as a JSON array string. Only an argument list of exactly the
 * program plus one link of a configured scheme counts. The scheme matches in any case, and the
 * kept link has its scheme lowercased and percent escapes uppercased.
 */
#include "host/deep_link.h"

#include <gtest/gtest.h>

namespace pelmoran::host {
namespace {

TEST(DeepLinks, FirstStartKeepsItsOneLinkWithoutTellingAnyone) {
  DeepLinks links({"pelmoran"});
  int told = 0;
  links.init({"/usr/bin/p", "PELMORAN://signin?code=x"});
  links.listen([&](const std::string&) { ++told; });
  EXPECT_EQ(links.current(), "pelmoran://signin?code=x");
  EXPECT_EQ(told, 0);

  DeepLinks two_args({"pelmoran"});
  // A second argument before the link means no link is taken at all.
  two_args.init({"/usr/bin/p", "--minimized", "pelmoran://signin?code=x"});
  EXPECT_FALSE(two_args.current());
}

TEST(DeepLinks, SecondStartWithExactlyOneLinkOfOurScheme) {
  DeepLinks links({"pelmoran"});
  std::vector<std::string> payloads;
  links.listen([&](const std::string& p) { payloads.push_back(p); });

  EXPECT_TRUE(links.on_second_start({"/p", "Pelmoran://signin?code=A%2f"}));
  EXPECT_FALSE(links.on_second_start({"/p", "https://example.org"}));
  EXPECT_FALSE(links.on_second_start({"/p", "--minimized", "pelmoran://x"}));
  EXPECT_FALSE(links.on_second_start({"/p"}));
  EXPECT_FALSE(links.on_second_start({"/p", "not a url"}));
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], R"(["pelmoran://signin?code=A%2F"])");
  EXPECT_EQ(links.current(), "pelmoran://signin?code=A%2F");

  // With no schemes configured, no link is ever accepted.
  DeepLinks unconfigured({});
  EXPECT_FALSE(unconfigured.on_second_start({"/p", "pelmoran://x"}));
}

}  // namespace
}  // namespace pelmoran::host

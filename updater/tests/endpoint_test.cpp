// Versions, the endpoint's address and the endpoint's answers.
#include "updater/endpoint.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "updater/allowed_addresses.h"
#include "updater/version.h"

namespace pelmoran::updater {
namespace {

// Precedence follows semantic versioning. A prerelease ranks below its release. Numeric
// identifiers compare as numbers, so beta.2 < beta.11. A numeric identifier ranks below an
// alphanumeric one, so alpha.1 < alpha.beta. A longer identifier list ranks above its own prefix,
// so alpha < alpha.1.
TEST(UpdaterVersions, OrderBySemanticPrecedence) {
  // Each is lower than the next.
  const char* ordered[] = {"0.3.1",
                           "0.3.2-alpha",
                           "0.3.2-alpha.1",
                           "0.3.2-alpha.beta",
                           "0.3.2-beta",
                           "0.3.2-beta.2",
                           "0.3.2-beta.11",
                           "0.3.2-rc.1",
                           "0.3.2",
                           "0.3.10",
                           "0.4.0",
                           "1.0.0",
                           "18446744073709551615.0.0"};
  // Each neighbouring pair is compared in both directions, so an ordering that is right one way
  // but not the other still fails.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]);
    auto b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_TRUE(compare_versions(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare_versions(*b, *a) > 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata after '+' plays no part in the order.
  EXPECT_TRUE(compare_versions(*parse_version("1.2.3+build.5"), *parse_version("1.2.3")) == 0);
  // A 23-digit numeric prerelease identifier, beyond 64 bits, still compares above 9.
  EXPECT_TRUE(compare_versions(*parse_version("1.0.0-99999999999999999999999"), *parse_version("1.0.0-9")) > 0);
}

// Refused cases include leading zeros in a core or numeric prerelease part, empty identifiers,
// '_', surrounding spaces, a 'v' prefix, a negative part and path characters. One past the largest
// 64-bit value is refused as well, by overflow.
TEST(UpdaterVersions, RefusesWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3-a_b", " 1.2.3", "1.2.3 ", "18446744073709551616.0.0", "1.2.-3", "1.2.3/../x"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

// This relies on the bundled plugin config having exactly one endpoint, whose filled address must
// also pass is_allowed_address.
TEST(UpdaterEndpoint, FillsPlaceholders) {
  const auto config = config::plugin_config().updater;
  ASSERT_EQ(config.endpoints.size(), 1u);
  const auto url = fill_endpoint(config.endpoints[0], {config.target, config.arch, "0.3.2"});
  EXPECT_EQ(url, "https://updates.pelmoran.net/v1/launcher/update/linux-x86_64/0.3.2");
  EXPECT_TRUE(is_allowed_address(url));
  // Every occurrence of a placeholder is replaced, not just the first.
  EXPECT_EQ(fill_endpoint("https://h/{{arch}}/{{arch}}?v={{current_version}}", {"linux", "x86_64", "1.0.0"}),
            "https://h/x86_64/x86_64?v=1.0.0");
}

TEST(UpdaterEndpoint, ReadsTheAnswer) {
  // The newlines are written escaped, so JSON decoding turns them into real ones, as the signature
  // check below expects.
  const std::string sig = "untrusted comment: x\\nA\\ntrusted comment: y\\nB\\n";
  // Unknown fields such as pub_date and extra do not make the answer fail.
  auto ok = parse_endpoint_answer(200, R"({"version":"0.4.0-rc.1","url":"https://cdn.test/p?sig=1","signature":")" +
                                           sig + R"(","notes":"Fixes","pub_date":"2024-05-01T12:00:00Z","extra":[1]})");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_TRUE(ok.value().has_value());
  EXPECT_EQ(ok.value()->version_text, "0.4.0-rc.1");
  EXPECT_EQ(ok.value()->url, "https://cdn.test/p?sig=1");
  EXPECT_EQ(ok.value()->signature, "untrusted comment: x\nA\ntrusted comment: y\nB\n");
  EXPECT_EQ(ok.value()->notes, "Fixes");

  // A 204 with an empty body is a success that holds nullopt, meaning nothing newer is offered.
  auto none = parse_endpoint_answer(204, "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value().has_value());
  // A null notes field reads as absent notes.
  auto bare = parse_endpoint_answer(200, R"({"version":"1.0.0","url":"https://h/p","signature":"s","notes":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare.value()->notes.has_value());

  struct Case {
    long status;
    std::string body;
    std::string error;
  };
  // Errors are matched by prefix only, so any detail after the named field is free to vary.
  const std::string bad = "the update endpoint's answer is not valid: ";
  // A status other than 200 or 204 fails with its code and reason phrase. A plain http url, a
  // non-semantic version and an empty or non-string signature each name their field. A repeated
  // key is refused instead of one value winning.
  const Case cases[] = {
      {500, "", "the update endpoint answered HTTP 500 Internal Server Error"},
      {404, "{}", "the update endpoint answered HTTP 404 Not Found"},
      {200, "", "the update endpoint's answer is not JSON"},
      {200, "[]", "the update endpoint's answer is not an object"},
      {200, R"({"url":"https://h/p","signature":"s"})", bad + "`version`"},
      {200, R"({"version":"1.0.0","url":"http://h/p","signature":"s"})", bad + "`url`: not an HTTPS address"},
      {200, R"({"version":"1.0","url":"https://h/p","signature":"s"})", bad + "`version`: not a semantic version"},
      {200, R"({"version":"1.0.0","url":"https://h/p","signature":""})", bad + "`signature`: empty"},
      {200, R"({"version":"1.0.0","url":"https://h/p","signature":5})", bad + "`signature`: invalid type"},
      {200, R"({"version":"1.0.0","url":"https://h/p","signature":"s","notes":3})", bad + "`notes`"},
      {200, R"({"version":"9.0.0","version":"1.0.0","url":"https://h/p","signature":"s"})",
       bad + "duplicate field `version`"},
  };
  for (const auto& c : cases) {
    auto answer = parse_endpoint_answer(c.status, c.body);
    ASSERT_FALSE(answer) << c.body;
    EXPECT_EQ(answer.error().text().substr(0, c.error.size()), c.error) << c.body;
  }
}

}  // namespace
}  // namespace pelmoran::updater

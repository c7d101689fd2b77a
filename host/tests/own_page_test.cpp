/*
 * Checks is_own_page against the address built by own_page_address. A match needs the exact
 * scheme, host and path, compared case-sensitively, followed by nothing or a fragment. A query,
 * extra path, trailing dot on the host, or empty page never matches.
 */
#include "host/own_page.h"

#include <gtest/gtest.h>

namespace pelmoran::host {
namespace {

TEST(OwnPage, OnlyThePagesOwnAddressWithAFragmentAtMost) {
  // The address combines the asset scheme, localhost and the file name.
  const std::string page = own_page_address("index.html");
  EXPECT_EQ(page, "pelmoran-app://localhost/index.html");
  const struct {
    const char* uri;
    bool ours;
  } cases[] = {
      {"pelmoran-app://localhost/index.html", true},    {"pelmoran-app://localhost/index.html#/news/welcome", true},
      {"pelmoran-app://localhost/index.html#", true},   {"pelmoran-app://LOCALHOST/index.html", false},
      {"PELMORAN-APP://localhost/index.html", false},   {"pelmoran-app://localhost./index.html", false},
      {"pelmoran-app://localhost/index.html?x", false}, {"pelmoran-app://localhost/index.htmlx", false},
      {"pelmoran-app://localhost/index.html/", false},  {"pelmoran-app://localhost/", false},
      {"pelmoran-app://localhost/market", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page(c.uri, page), c.ours) << c.uri;
  // A view with no page yet has nothing of its own.
  EXPECT_FALSE(is_own_page("", ""));
  // An empty page matches nothing, not even its own address.
  EXPECT_FALSE(is_own_page("pelmoran-app://localhost/index.html", ""));
}

}  // namespace
}  // namespace pelmoran::host

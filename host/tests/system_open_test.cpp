#include "host/system_open.h"

#include <gtest/gtest.h>

namespace pelmoran::host {
namespace {

TEST(SystemOpen, OnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
      {"tel:+7000", true},                 {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"pelmoran://signin", false},        {"-https://x", false},         {"/usr/bin/xterm", false},
      {"https", false},                    {"", false},                   {"smb://host/share", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_openable(c.url), c.openable) << c.url;
  EXPECT_FALSE(open_in_system("file:///etc/passwd"));
}

TEST(SystemOpen, NavigationStaysOnOurPages) {
  using K = NavigationKind;
  using V = NavigationVerdict;
  struct Case {
    K kind;
    const char* uri;
    V verdict;
  };
  const Case cases[] = {
      {K::kFrameNavigation, "pelmoran-app://localhost/index.html", V::kAllow},
      {K::kFrameNavigation, "https://player.example/embed", V::kAllow},  // may be the stream frame
      {K::kFrameNavigation, "about:blank", V::kAllow},
      {K::kFrameNavigation, "mailto:a@b.c", V::kOpenInSystem},
      {K::kFrameNavigation, "file:///etc/passwd", V::kRefuse},
      {K::kMainFrameResponse, "pelmoran-app://localhost/index.html", V::kAllow},
      {K::kMainFrameResponse, "https://example.org/", V::kOpenInSystem},
      {K::kMainFrameResponse, "data:text/html,x", V::kRefuse},
      {K::kNewWindow, "https://example.org/", V::kOpenInSystem},
      {K::kNewWindow, "tel:+7000", V::kOpenInSystem},
      {K::kNewWindow, "pelmoran-app://localhost/index.html", V::kRefuse},
      {K::kNewWindow, "file:///", V::kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.kind, c.uri, "pelmoran-app"), c.verdict) << c.uri;
  }
}

}  // namespace
}  // namespace pelmoran::host

#include "host/system_open.h"

#include <gtest/gtest.h>

namespace pelmoran::host {
namespace {

constexpr std::string_view kPage = "pelmoran-app://localhost/index.html";

TEST(SystemOpen, OnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"HTTP://example.org", true},
      {"mailto:a@b.c", true},
      {"tel:+7000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"pelmoran://signin", false},
      {"-https://x", false},
      {"/usr/bin/xterm", false},
      {"https", false},
      {"", false},
      {"smb://host/share", false},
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
    NavigationFacts facts = {};
  };
  constexpr std::string_view frames[] = {"https://player.example", "https://example.tv"};
  const NavigationFacts clicked{.user_gesture = true, .link_click = true};
  const NavigationFacts scripted_click{.link_click = true};  // a script's a.click()
  const NavigationFacts during_click{.user_gesture = true};  // a script run by the player's click
  const NavigationFacts form{.user_gesture = true, .form = true};
  const NavigationFacts html{.mime_type = "text/html"};
  const Case cases[] = {
      {K::kFrameNavigation, "pelmoran-app://localhost/index.html", V::kAllow},
      {K::kFrameNavigation, "pelmoran-app://localhost/index.html#/market", V::kAllow, form},
      {K::kFrameNavigation, "pelmoran-app://localhost/index.html#/news/welcome", V::kAllow, clicked},
      // The asset scheme answers these with a page too, but only the page's own address is ours:
      // another spelling of the host is another origin, whose bridge is refused.
      {K::kFrameNavigation, "PELMORAN-APP://LocalHost/index.html", V::kRefuse},
      {K::kFrameNavigation, "pelmoran-app://LOCALHOST/index.html", V::kRefuse},
      {K::kFrameNavigation, "pelmoran-app://LocalHost/", V::kRefuse},
      {K::kFrameNavigation, "pelmoran-app://localhost./index.html", V::kRefuse},
      // A path or query of ours that is no page (a relative link in an article): the page stays.
      {K::kFrameNavigation, "pelmoran-app://localhost/market", V::kRefuse, clicked},
      {K::kFrameNavigation, "pelmoran-app://localhost/details-page", V::kRefuse, clicked},
      {K::kFrameNavigation, "pelmoran-app://localhost/", V::kRefuse},
      {K::kFrameNavigation, "pelmoran-app://localhost/index.html?a=b", V::kRefuse, clicked},
      {K::kFrameNavigation, "pelmoran-app://localhost/index.html/", V::kRefuse},
      {K::kFrameNavigation, "pelmoran-app://localhost/notify.html", V::kRefuse},
      // Our scheme elsewhere is no page of ours.
      {K::kFrameNavigation, "pelmoran-app://evil.example/index.html", V::kRefuse},
      {K::kFrameNavigation, "pelmoran-app://localhost:8080/index.html", V::kRefuse},
      {K::kFrameNavigation, "pelmoran-app://evil.example/index.html", V::kRefuse, clicked},
      // The stream frame, and only on the origins the pages may frame.
      {K::kFrameNavigation, "https://player.example/embed", V::kAllow},
      {K::kFrameNavigation, "HTTPS://Player.Example/embed?x=1", V::kAllow},
      {K::kFrameNavigation, "https://example.tv", V::kAllow},
      {K::kFrameNavigation, "https://example.tv/watch", V::kAllow, during_click},
      {K::kFrameNavigation, "https://player.example.evil.org/", V::kRefuse},
      {K::kFrameNavigation, "https://player.example@evil.org/", V::kRefuse},
      {K::kFrameNavigation, "http://player.example/embed", V::kRefuse},
      // A link the player clicked is theirs to follow in the browser, on the frame list too.
      {K::kFrameNavigation, "https://example.tv/watch", V::kOpenInSystem, clicked},
      {K::kFrameNavigation, "https://example.org/", V::kOpenInSystem, clicked},
      {K::kFrameNavigation, "https://example.org/", V::kOpenInSystem, during_click},
      {K::kFrameNavigation, "mailto:a@b.c", V::kOpenInSystem, clicked},
      // Anywhere else: never requested by the view, nor handed on.
      {K::kFrameNavigation, "http://127.0.0.1:9/listen", V::kRefuse},
      {K::kFrameNavigation, "https://example.org/", V::kRefuse},
      {K::kFrameNavigation, "https://example.org/", V::kRefuse, scripted_click},
      {K::kFrameNavigation, "https://example.tv/watch", V::kAllow, scripted_click},
      {K::kFrameNavigation, "mailto:a@b.c", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.1:9/listen", V::kRefuse, form},
      {K::kFrameNavigation, "https://player.example/embed", V::kRefuse, form},
      {K::kFrameNavigation, "about:blank", V::kRefuse},
      {K::kFrameNavigation, "ABOUT:BLANK", V::kRefuse},
      {K::kFrameNavigation, "about:srcdoc", V::kAllow},
      {K::kFrameNavigation, "data:text/html,x", V::kAllow},
      {K::kFrameNavigation, "file:///etc/passwd", V::kRefuse},
      {K::kFrameNavigation, "file:///etc/passwd", V::kRefuse, clicked},
      // The main frame's document: a page of ours, nothing else.
      {K::kMainFrameResponse, "pelmoran-app://localhost/index.html", V::kAllow, html},
      {K::kMainFrameResponse,
       "pelmoran-app://localhost/index.html",
       V::kAllow,
       {.mime_type = "Text/HTML; charset=utf-8"}},
      {K::kMainFrameResponse, "pelmoran-app://localhost/assets/index.js", V::kRefuse, {.mime_type = "text/javascript"}},
      {K::kMainFrameResponse, "pelmoran-app://localhost/missing", V::kRefuse, {.mime_type = "text/plain"}},
      {K::kMainFrameResponse, "pelmoran-app://localhost/index.html#/x", V::kAllow, html},
      {K::kMainFrameResponse, "pelmoran-app://localhost/market", V::kRefuse, html},
      {K::kMainFrameResponse, "pelmoran-app://LOCALHOST/index.html", V::kRefuse, html},
      {K::kMainFrameResponse, "pelmoran-app://localhost./index.html", V::kRefuse, html},
      {K::kMainFrameResponse, "pelmoran-app://evil.example/index.html", V::kRefuse, html},
      {K::kMainFrameResponse, "https://example.tv/watch", V::kRefuse, html},
      {K::kMainFrameResponse, "https://example.org/", V::kRefuse, html},
      {K::kMainFrameResponse, "data:text/html,x", V::kRefuse, html},
      {K::kMainFrameResponse, "about:blank", V::kRefuse, html},
      {K::kNewWindow, "https://example.org/", V::kOpenInSystem},
      {K::kNewWindow, "tel:+7000", V::kOpenInSystem},
      {K::kNewWindow, "pelmoran-app://localhost/index.html", V::kRefuse},
      {K::kNewWindow, "file:///", V::kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.kind, c.uri, kPage, frames, c.facts), c.verdict)
        << c.uri << " gesture " << c.facts.user_gesture << " link " << c.facts.link_click;
  }
}

// A development build's list names the local platform's player as "http://127.0.0.1:*": that host
// on any port in a frame, and nothing that only begins like it; the main frame keeps our page.
TEST(SystemOpen, AFrameOriginOnAnyPort) {
  using K = NavigationKind;
  using V = NavigationVerdict;
  constexpr std::string_view frames[] = {"https://player.example", "http://127.0.0.1:*"};
  const NavigationFacts html{.mime_type = "text/html"};
  const struct {
    K kind;
    const char* uri;
    V verdict;
    NavigationFacts facts = {};
  } cases[] = {
      {K::kFrameNavigation, "http://127.0.0.1:8857/streams/player/?channel=tavi", V::kAllow},
      {K::kFrameNavigation, "http://127.0.0.1:1/", V::kAllow},
      {K::kFrameNavigation, "http://127.0.0.1/streams/player/", V::kAllow},
      {K::kFrameNavigation, "https://127.0.0.1:8857/", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.1.example.org:8857/", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.10:8857/", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.1:8857@example.org/", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.1:/", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.1:88a/", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.1:123456/", V::kRefuse},
      {K::kFrameNavigation, "https://player.example:8443/", V::kRefuse},
      {K::kFrameNavigation, "http://127.0.0.1:8857/", V::kRefuse, {.form = true}},
      {K::kMainFrameResponse, "http://127.0.0.1:8857/streams/player/", V::kRefuse, html},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.kind, c.uri, kPage, frames, c.facts), c.verdict) << c.uri;
  }
}

TEST(SystemOpen, WebOrigin) {
  EXPECT_EQ(web_origin("https://Player.Example:8443/a?b#c"), "https://player.example:8443");
  EXPECT_EQ(web_origin("http://127.0.0.1/"), "http://127.0.0.1");
  EXPECT_EQ(web_origin("https://a.example\\@b.example/"), "https://a.example");
  EXPECT_EQ(web_origin("https://user@a.example/"), std::nullopt);
  EXPECT_EQ(web_origin("https:///path"), std::nullopt);
  EXPECT_EQ(web_origin("mailto:a@b.c"), std::nullopt);
  EXPECT_EQ(web_origin("pelmoran-app://localhost/index.html"), std::nullopt);
  EXPECT_EQ(url_origin("pelmoran-app://LocalHost/index.html#/x"), "pelmoran-app://localhost");
  EXPECT_EQ(url_origin("pelmoran-app://evil.example"), "pelmoran-app://evil.example");
  EXPECT_EQ(url_origin("about:blank"), std::nullopt);
}

}  // namespace
}  // namespace pelmoran::host

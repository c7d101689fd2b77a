#include "host/system_open.h"

#include "ports/desktop.h"

namespace pelmoran::host {

std::optional<std::string> url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(i > 0 && other)) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

bool is_system_openable(std::string_view url) {
  auto s = url_scheme(url);
  return s && (*s == "http" || *s == "https" || *s == "mailto" || *s == "tel");
}

Result<void> open_in_system(std::string_view url) {
  if (!is_system_openable(url)) return err(Error::other("only http, https, mailto and tel addresses can be opened"));
  if (auto opened = ports::open_with_desktop(url); !opened) return err(Error::other("xdg-open: " + opened.error().text()));
  return {};
}

NavigationVerdict navigation_verdict(NavigationKind kind, std::string_view uri, std::string_view own_scheme) {
  auto scheme = url_scheme(uri).value_or("");
  bool web = scheme == "http" || scheme == "https";
  bool contact = scheme == "mailto" || scheme == "tel";
  switch (kind) {
    case NavigationKind::kNewWindow:
      return web || contact ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
    case NavigationKind::kFrameNavigation:
      if (scheme == own_scheme || scheme == "about" || scheme == "data" || scheme == "blob" || web) {
        return NavigationVerdict::kAllow;
      }
      return contact ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
    case NavigationKind::kMainFrameResponse:
      if (scheme == own_scheme) return NavigationVerdict::kAllow;
      return web ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
  }
  return NavigationVerdict::kRefuse;
}

}  // namespace pelmoran::host

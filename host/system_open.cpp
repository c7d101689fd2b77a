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
  if (auto opened = ports::open_with_desktop(url); !opened)
    return err(Error::other("xdg-open: " + opened.error().text()));
  return {};
}

std::optional<std::string> web_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  auto rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string origin = *scheme + "://";
  for (char c : authority) origin += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return origin;
}

NavigationVerdict navigation_verdict(NavigationKind kind, std::string_view uri, std::string_view own_scheme,
                                     std::span<const std::string_view> frame_origins, NavigationFacts facts) {
  auto scheme = url_scheme(uri).value_or("");
  bool web = scheme == "http" || scheme == "https";
  bool contact = scheme == "mailto" || scheme == "tel";
  switch (kind) {
    case NavigationKind::kNewWindow:
      return web || contact ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
    case NavigationKind::kFrameNavigation: {
      if (scheme == own_scheme) return NavigationVerdict::kAllow;
      // A form's body is never sent anywhere else, nor handed on without it.
      if (facts.form) return NavigationVerdict::kRefuse;
      // A frame's own srcdoc; an empty page would leave the main window without its page.
      if (scheme == "about") {
        std::string rest;
        for (char c : uri.substr(6)) rest += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return rest == "srcdoc" ? NavigationVerdict::kAllow : NavigationVerdict::kRefuse;
      }
      // Shown in a frame only; the main frame's document of these is refused when it arrives.
      if (scheme == "data" || scheme == "blob") return NavigationVerdict::kAllow;
      if (web) {
        auto origin = web_origin(uri);
        for (auto allowed : frame_origins) {
          if (origin && *origin == allowed) return NavigationVerdict::kAllow;
        }
        return facts.user_gesture ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
      }
      return contact ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
    }
    case NavigationKind::kMainFrameResponse:
      if (scheme == own_scheme) return NavigationVerdict::kAllow;
      return web ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
  }
  return NavigationVerdict::kRefuse;
}

}  // namespace pelmoran::host

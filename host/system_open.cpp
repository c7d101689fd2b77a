#include "host/system_open.h"

#include "host/own_page.h"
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
  if (auto opened = ports::open_with_desktop(url); !opened) {
    // A system call's failure is the opener's; a refusal (too many held) says it all itself.
    if (opened.error().os_error()) return err(Error::other("xdg-open: " + opened.error().text()));
    return opened;
  }
  return {};
}

std::optional<std::string> url_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return std::nullopt;
  auto rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string origin = *scheme + "://";
  for (char c : authority) origin += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return origin;
}

std::optional<std::string> web_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  return url_origin(url);
}

namespace {

std::string lower(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// An origin of the list, or one the list names as "scheme://host:*": that host on any port, as a
// page policy writes it.
bool origin_listed(std::string_view origin, std::string_view listed) {
  if (!listed.ends_with(":*")) return origin == listed;
  listed.remove_suffix(2);
  if (origin == listed) return true;
  if (!origin.starts_with(listed) || origin.size() == listed.size() || origin[listed.size()] != ':') return false;
  auto port = origin.substr(listed.size() + 1);
  return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

NavigationVerdict navigation_verdict(NavigationKind kind, std::string_view uri, std::string_view own_page,
                                     std::span<const std::string_view> frame_origins, NavigationFacts facts) {
  auto scheme = url_scheme(uri).value_or("");
  bool web = scheme == "http" || scheme == "https";
  bool contact = scheme == "mailto" || scheme == "tel";
  bool ours = is_own_page(uri, own_page);
  switch (kind) {
    case NavigationKind::kNewWindow:
      return web || contact ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
    case NavigationKind::kFrameNavigation: {
      // Any other address of our scheme is refused below: another spelling of our host, our script
      // files, a relative link in content; the page the player has on screen stays.
      if (ours) return NavigationVerdict::kAllow;
      // A form's body is never sent anywhere else, nor handed on without it.
      if (facts.form) return NavigationVerdict::kRefuse;
      // The player's click on a link: theirs to follow in the browser, never in a view of ours.
      if ((web || contact) && facts.link_click && facts.user_gesture) return NavigationVerdict::kOpenInSystem;
      // A frame's own srcdoc; an empty page would leave the main window without its page.
      if (scheme == "about")
        return lower(uri.substr(6)) == "srcdoc" ? NavigationVerdict::kAllow : NavigationVerdict::kRefuse;
      // Shown in a frame only; the main frame's document of these is refused when it arrives.
      if (scheme == "data" || scheme == "blob") return NavigationVerdict::kAllow;
      if (web) {
        auto origin = web_origin(uri);
        for (auto allowed : frame_origins) {
          if (origin && origin_listed(*origin, allowed)) return NavigationVerdict::kAllow;
        }
      }
      // What the player asked for otherwise (a script run by their click) still goes to them.
      return (web || contact) && facts.user_gesture ? NavigationVerdict::kOpenInSystem : NavigationVerdict::kRefuse;
    }
    case NavigationKind::kMainFrameResponse: {
      // The view's page, not one of its scripts, pictures or a missing file's text.
      auto type = lower(facts.mime_type.substr(0, facts.mime_type.find(';')));
      while (!type.empty() && type.back() == ' ') type.pop_back();
      return ours && type == "text/html" ? NavigationVerdict::kAllow : NavigationVerdict::kRefuse;
    }
  }
  return NavigationVerdict::kRefuse;
}

}  // namespace pelmoran::host

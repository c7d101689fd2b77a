#pragma once
// Opening web, mail and phone addresses with the user's default handler (xdg-open, argv only),
// and keeping our windows on our own pages: navigation away from the asset scheme and new-window
// requests are refused, and addresses of those four schemes go to the system handler instead.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

typedef struct _WebKitWebView WebKitWebView;

namespace pelmoran::host {

// The lower-case scheme of an absolute URL ("https"), or nullopt when there is none.
std::optional<std::string> url_scheme(std::string_view url);

// http, https, mailto or tel (any letter case).
bool is_system_openable(std::string_view url);

// Hands the address to the desktop's opener and does not wait for it. Fails when the scheme is
// not one of the four or the opener cannot be started.
Result<void> open_in_system(std::string_view url);

enum class NavigationKind {
  kFrameNavigation,    // a navigation of any frame (frames may show the stream player)
  kMainFrameResponse,  // the main frame's document arrived
  kNewWindow,          // target="_blank", window.open
};
enum class NavigationVerdict { kAllow, kRefuse, kOpenInSystem };

// What WebKit tells of a navigation besides its address.
struct NavigationFacts {
  bool user_gesture = false;  // the player clicked or pressed a key for it
  bool form = false;          // a form's submission
};

// The decision comes before any request. WebKit does not say which frame a navigation is for, so
// web addresses stay in a frame only on `frame_origins` (the origins the pages may frame); any
// other is the player's to open in the browser when they asked for it, and otherwise goes nowhere.
NavigationVerdict navigation_verdict(NavigationKind kind, std::string_view uri, std::string_view own_scheme,
                                     std::span<const std::string_view> frame_origins = {}, NavigationFacts facts = {});

// The "scheme://host[:port]" of a web address in lower case; nullopt for an address with user
// information or without a host.
std::optional<std::string> web_origin(std::string_view url);

// Connects the verdict to the view's decide-policy signal.
void attach_navigation_policy(WebKitWebView* view, std::string_view own_scheme,
                              std::span<const std::string_view> frame_origins);

}  // namespace pelmoran::host

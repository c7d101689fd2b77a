#pragma once
// Opening web, mail and phone addresses with the user's default handler (xdg-open, argv only),
// and the rule that keeps our windows on our own pages: a navigation away from our origin and a
// new-window request are refused, and an address of those four schemes that the player clicked
// goes to the system handler instead.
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
// not one of the four, the opener cannot be started, or too many are still held.
Result<void> open_in_system(std::string_view url);

enum class NavigationKind {
  kFrameNavigation,    // a navigation of any frame (frames may show the stream player)
  kMainFrameResponse,  // the main frame's document arrived
  kNewWindow,          // target="_blank", window.open
};
enum class NavigationVerdict { kAllow, kRefuse, kOpenInSystem };

// What WebKit tells of a navigation besides its address.
struct NavigationFacts {
  bool user_gesture = false;        // the player clicked or pressed a key for it
  bool link_click = false;          // a link was followed (clicked, or its click() called)
  bool form = false;                // a form's submission
  std::string_view mime_type = {};  // of a main-frame document that arrived
};

// The decision comes before any request. WebKit does not say which frame a navigation is for:
// the view's own page, `own_page` (own_page.h), may show in any frame, and no other address of
// ours (another spelling of the host, another path, a query) in any; a web address stays in a frame only on
// `frame_origins` (the origins the pages may frame; "scheme://host:*" names every port of that
// host), and the top frame's content filter keeps it out of the main frame
// (top_frame_rules.h). A link the player clicked to a web, mail or phone
// address goes to the system handler, whatever the frame list says; any other outside address
// goes nowhere. The main frame's document must be the view's page.
NavigationVerdict navigation_verdict(NavigationKind kind, std::string_view uri, std::string_view own_page,
                                     std::span<const std::string_view> frame_origins = {}, NavigationFacts facts = {});

// The "scheme://host[:port]" of an address with a host, in lower case; nullopt for an address
// with user information or without a host.
std::optional<std::string> url_origin(std::string_view url);
// The same for http and https addresses only.
std::optional<std::string> web_origin(std::string_view url);

}  // namespace pelmoran::host

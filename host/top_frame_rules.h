#pragma once
// The content rules that keep a view's top frame on our own pages: WebKit's content blocker
// refuses every top-frame document outside our origin before it is requested, whoever asked for
// it (a frame's navigations are the navigation rule's, system_open.h).
#include <string>
#include <string_view>

namespace pelmoran::host {

// The rule list in WebKit's content-blocker JSON: block every top-frame document, then let those
// whose address starts with "`own_origin`/" through.
std::string top_frame_rules(std::string_view own_origin);

}  // namespace pelmoran::host

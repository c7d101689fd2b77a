#pragma once
// The content rules that keep a view's top frame on our own pages: WebKit's content blocker
// refuses every top-frame document but our pages before it is requested, whoever asked for it (a
// frame's navigations are the navigation rule's, system_open.h).
#include <span>
#include <string>

namespace pelmoran::host {

// The rule list in WebKit's content-blocker JSON: block every top-frame document, then let each of
// `page_addresses` through as own_page.h reads it: that address byte for byte, letter case
// included, then nothing or a fragment.
std::string top_frame_rules(std::span<const std::string> page_addresses);

}  // namespace pelmoran::host

#pragma once
// What "our own page on show" means, one rule for every part of the host that asks: the
// navigation decisions, the top frame's content rules, the bridge and the page guard. The asset
// scheme answers any spelling of its host and any path with a page, so a looser test (the origin
// without case, a path of ours) lets in documents that our pages' origin does not own, whose
// bridge calls are refused, or that load the whole page again over what the player had on screen.
#include <string>
#include <string_view>

namespace pelmoran::host {

// A page's address as the host loads it: our origin, a slash and the page's file.
std::string own_page_address(std::string_view page_file);

// Whether `uri` shows the page at `page_address` itself: the same bytes, followed by nothing or a
// fragment (the page's own routes). No other spelling, query or path is the page.
bool is_own_page(std::string_view uri, std::string_view page_address);

}  // namespace pelmoran::host

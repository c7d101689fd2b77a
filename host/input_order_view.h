#pragma once
// Keeps a web view's keys and clicks in the order the player made them (host/input_order.h).
#include <webkit2/webkit2.h>

namespace pelmoran::host {

// Connect before any other input handler of the view; lives as long as the view.
void keep_input_order(WebKitWebView* view, WebKitUserContentManager* manager);

}  // namespace pelmoran::host

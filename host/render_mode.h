#pragma once
// How a web view renders, chosen by whether the screen has a compositing manager.
typedef struct _WebKitWebView WebKitWebView;

namespace pelmoran::host {

// Renders the page in this process while the view's screen has no compositing manager, and
// follows the screen when one starts or stops.
void follow_screen_compositing(WebKitWebView* view);

}  // namespace pelmoran::host

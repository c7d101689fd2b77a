#pragma once
// The notification window without a compositing manager: the X server then shows a transparent
// window's empty pixels as black, so the window is cut down to the cards its page reports and
// what lies beneath shows around them. With a compositor the whole window stays, shadows and
// fades included. Follows the compositor coming and going.
#include <cstddef>
#include <functional>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace pelmoran::host {

// `on_held` hears each count of the cards the page keeps, as the page reports it.
void follow_card_shape(GtkWindow* window, WebKitWebView* view, std::function<void(std::size_t held)> on_held);

}  // namespace pelmoran::host

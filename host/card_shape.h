#pragma once
// The notification window without a compositing manager: the X server then shows a transparent
// window's empty pixels as black, so the window is cut down to the cards its page reports and
// what lies beneath shows around them. With a compositor the whole window stays, shadows and
// fades included. Follows the compositor coming and going.
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace pelmoran::host {

void follow_card_shape(GtkWindow* window, WebKitWebView* view);

}  // namespace pelmoran::host

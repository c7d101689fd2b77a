#pragma once
// How a web view renders, chosen by whether its screen has a compositing manager.
typedef struct _WebKitSettings WebKitSettings;
typedef struct _GdkScreen GdkScreen;

namespace pelmoran::host {

// New settings for a web view on `screen`: the page renders in this process while the screen has
// no compositing manager. Chosen before the view exists: WebKit's web process does not survive a
// change of this setting under a page it already shows.
WebKitSettings* new_view_settings(GdkScreen* screen);

}  // namespace pelmoran::host

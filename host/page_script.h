#pragma once
// The scripts the host adds to its pages run only in the top frame of a page that the asset
// scheme served: a page of another origin (a frame, a link followed by mistake) never gets them.
#include <string_view>

typedef struct _WebKitUserScript WebKitUserScript;

namespace pelmoran::host {

// A new reference to a script that runs at document start, before the page's own.
WebKitUserScript* own_page_script(std::string_view source);

}  // namespace pelmoran::host

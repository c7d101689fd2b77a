#pragma once
// Handing an address or a folder to the desktop: the user's default handler opens it (a browser,
// a mail program, the file manager). The caller decides what may be opened.
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::ports {

// Starts the desktop's opener for `target` (an absolute URL or an absolute folder path) and does
// not wait for it. The target is passed as one argument, never through a shell.
Result<void> open_with_desktop(std::string_view target);

}  // namespace pelmoran::ports

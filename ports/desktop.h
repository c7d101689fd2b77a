#pragma once
// Handing an address or a folder to the desktop: the user's default handler opens it (a browser,
// a mail program, the file manager). The caller decides what may be opened.
#include <chrono>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::ports {

// Starts the desktop's opener for `target` (an absolute URL or an absolute folder path) and does
// not wait for it. The target is passed as one argument, never through a shell.
Result<void> open_with_desktop(std::string_view target);

// The opener's verdict comes within this on a loaded machine; only a hang takes longer.
inline constexpr std::chrono::milliseconds kOpenerVerdictBound{10000};

// Starts the opener as open_with_desktop does and waits, up to `bound`, for its verdict: fails
// with the opener's own last words when it ends in failure (no program handles the target on this
// desktop). An opener that ends well, or still runs at the bound (some run the handler in their
// own place until it closes), has opened it. Blocks the calling thread meanwhile: never call it
// on the main thread.
Result<void> open_with_desktop_and_wait(std::string_view target, std::chrono::milliseconds bound = kOpenerVerdictBound);

}  // namespace pelmoran::ports

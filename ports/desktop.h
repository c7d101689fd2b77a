#pragma once
// Handing an address or a folder to the desktop: the user's default handler opens it (a browser,
// a mail program, the file manager). The caller decides what may be opened.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::ports {

// Starts the desktop's opener for `target` (an absolute URL or an absolute folder path) and does
// not wait for it. The target is passed as one argument, never through a shell. It is held as
// open_with_desktop_then holds its openers, in the same bound: past it, none starts and the
// answer is kTooManyLinkOpeners.
Result<void> open_with_desktop(std::string_view target);

// The opener's verdict comes within this on a loaded machine; only a hang takes longer.
inline constexpr std::chrono::milliseconds kOpenerVerdictBound{10000};

// Openers the launcher holds at once, each until nothing of it is left (a hung one keeps a process
// and two descriptors): past this many, no other starts and its verdict is kTooManyOpeners.
inline constexpr std::size_t kMostOpenersHeld = 32;
inline constexpr std::string_view kTooManyOpeners =
    "Программа открытия папок не запущена: 32 запущенные раньше ещё не завершились";
inline constexpr std::string_view kTooManyLinkOpeners =
    "Программа открытия ссылок не запущена: 32 запущенные раньше ещё не завершились";

// Opened, or the opener's failure.
using OpenerVerdict = std::function<void(Result<void>)>;
// The opener has ended, after its verdict.
using OpenerEnded = std::function<void()>;

// Starts the opener as open_with_desktop does and calls `verdict` once, within `bound`: with the
// opener's own last words when it ends in failure (no program handles the target on this
// desktop); success when it ends well, or still runs at the bound (some run the handler in their
// own place until it closes). Then `ended`, once the opener itself has ended (at once after a
// verdict that it could not start). No thread of the caller's waits meanwhile: both come from the
// launcher's one place that waits for helpers (run_helper), or at once when the opener cannot
// start. Neither may block.
void open_with_desktop_then(std::string_view target, OpenerVerdict verdict,
                            std::chrono::milliseconds bound = kOpenerVerdictBound, OpenerEnded ended = nullptr);

}  // namespace pelmoran::ports

#pragma once
// Which display the program opens. In a Wayland session the windows are Wayland windows, drawn
// sharp at any output scale and independent of an X server; the notification window alone lives
// on the X server beside the compositor (card_display.h), opened later. Elsewhere it is X11. A
// GDK_BACKEND the player set is followed as it is.
//
// An X server named in DISPLAY that takes the connection but never answers (a stopped or hung
// server) would hold the toolkit's start for ever, after the single-instance lock is taken: every
// later start would hand over to the hung one. Where the toolkit is to open it, it is asked
// first, under a bound; one that does not answer in time is left alone.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pelmoran::host {

enum class XAnswer { kAnswered, kRefused, kSilent };

// The toolkit's backends to allow, in order. `wayland_session`: a Wayland display is named and
// GDK_BACKEND is not set. `x` is how the X server named in DISPLAY answered, nothing when it was
// not asked.
std::string allowed_backends(bool wayland_session, std::optional<XAnswer> x);

// Asks the X server of `display` ("host:number"), waiting at most `bound` for its answer.
XAnswer ask_x_server(const std::string& display, std::chrono::milliseconds bound);

// The same, without holding the caller: `answered` runs once on the main loop, with the answer or
// kSilent at the bound.
void ask_x_server_later(const std::string& display, std::chrono::milliseconds bound,
                        std::function<void(XAnswer)> answered);

// How long to wait for the X server: shorter where a Wayland display is there too.
std::chrono::milliseconds x_answer_bound(bool wayland_session);

// Opens the toolkit's display as above: a Wayland one in a Wayland session (an X one where that
// fails), else X11 once its server answered. False when none opened.
bool open_toolkit_display();

// After the toolkit opened its display: whether it is an X11 one.
bool on_x11_display();

}  // namespace pelmoran::host

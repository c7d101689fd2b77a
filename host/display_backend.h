#pragma once
// Which display the program opens. In a Wayland session an X server (Xwayland) is usually
// reachable too: there the program opens it, since only on X11 can a window be placed, kept
// above the others and shown without taking the player's focus, which the notification window
// needs and the main window's centring uses. A GDK_BACKEND the player set is followed as it is.
//
// An X server named in DISPLAY that takes the connection but never answers (a stopped or hung
// server) would hold the toolkit's start for ever, after the single-instance lock is taken: every
// later start would hand over to the hung one. It is asked first, under a bound; one that does
// not answer in time is left alone and the toolkit opens the Wayland display, if any.
#include <chrono>
#include <optional>
#include <string>

namespace pelmoran::host {

enum class XAnswer { kAnswered, kRefused, kSilent };

// The toolkit's backends to allow: `x` is how the X server named in DISPLAY answered, nothing
// when it was not asked (no DISPLAY, or GDK_BACKEND set).
std::string allowed_backends(std::optional<XAnswer> x);

// Asks the X server of `display` ("host:number"), waiting at most `bound` for its answer.
XAnswer ask_x_server(const std::string& display, std::chrono::milliseconds bound);

// How long to wait for the X server: shorter where a Wayland display can take over.
std::chrono::milliseconds x_answer_bound(bool wayland_session);

// Before the toolkit opens its display: asks the X server, then allows X11 first where it answered.
void prefer_x11_display();

// After the toolkit opened its display: whether it is an X11 one.
bool on_x11_display();

}  // namespace pelmoran::host

#pragma once
// The user's session bus as the whole program sees it. A bus that accepts connections and never
// answers, or answers each message only after a long while, would hold up every D-Bus client of
// the program: the toolkit's and the web view's accessibility, the credential store, the tray, the
// game scopes; each of them talks to it in turn before the page shows. At start-up the bus is
// asked once for what start-up needs of it, with one deadline for all of it; a bus that has not
// answered everything by then is set aside, the program goes on as it does with no bus at all,
// and each of those features falls back the same way.
#include <chrono>

namespace pelmoran::ports {

inline constexpr std::chrono::milliseconds kSessionBusAnswerBound{2500};

// Call once, early, before any D-Bus client and before other threads read the environment. True
// when the bus answered within `bound` (or there is none to ask); false when it did not, from then
// on the program's own address of it names no bus.
bool settle_session_bus(std::chrono::milliseconds bound = kSessionBusAnswerBound);

}  // namespace pelmoran::ports

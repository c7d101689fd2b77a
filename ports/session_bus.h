#pragma once
// The user's session bus as the whole program sees it. A bus that accepts connections and never
// answers, or answers each message only after a long while, would hold up every D-Bus client of
// the program: the toolkit's and the web view's accessibility, the credential store, the tray, the
// game scopes; each of them talks to it in turn before the page shows. At start-up the bus is
// asked once for what start-up needs of it, with one deadline for all of it; a bus that has not
// answered everything by then is set aside while start-up goes on as it does with no bus at all.
// The question stays asked: once the bus has answered it (a login that was only busy), the
// program's own address names the bus again, and the features that need it later (the credential
// store, the tray, the game scopes) reach it from then on.
#include <chrono>
#include <functional>

namespace pelmoran::ports {

inline constexpr std::chrono::milliseconds kSessionBusAnswerBound{2500};

// Call once, early, before any D-Bus client and before other threads read the environment. True
// when the bus answered within `bound` (or there is none to ask); false when it did not: until it
// does, the program's own address of it names no bus.
bool settle_session_bus(std::chrono::milliseconds bound = kSessionBusAnswerBound);

// True while the bus set aside at start-up has not answered yet.
bool session_bus_set_aside();

// Runs `then` once the set-aside bus has answered, on the thread that heard the answer; at once on
// this thread when no bus is set aside. A bus that never answers never runs it.
void when_session_bus_answers(std::function<void()> then);

}  // namespace pelmoran::ports

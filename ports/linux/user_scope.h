#pragma once
// A cgroup of a game's own, through the user's systemd manager: a transient scope that takes a
// process, and with it everything the process starts from then on.
#include <sys/types.h>

#include <chrono>
#include <string>

namespace pelmoran::ports {

// The user's session bus: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket
// exists; empty when there is neither (nothing is started to provide one), or while the bus set
// aside at start-up has not answered.
std::string session_bus_address();

struct ScopeRequest {
  std::string bus_address;
  std::string unit;  // "….scope", unique among the manager's units
  std::string description;
  pid_t pid = 0;  // the process that goes into the scope
  std::chrono::milliseconds timeout{1000};
};

// Asks the manager on the bus for the scope and waits, at most `timeout` in all, until it
// reports the scope started with the process in it. False when no manager answers on the bus,
// it refuses, or the time runs out; a manager that answers only later may still move the process.
bool place_in_user_scope(const ScopeRequest& request);

}  // namespace pelmoran::ports

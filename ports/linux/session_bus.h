#pragma once
// What settle_session_bus (ports/session_bus.h) changed in the program's own environment, so that
// the programs it starts (games) inherit the environment the launcher was given.
#include <optional>
#include <string>

namespace pelmoran::ports {

struct GivenSessionBus {
  bool silenced = false;               // the program's own address was replaced
  std::optional<std::string> address;  // DBUS_SESSION_BUS_ADDRESS as given; nothing when unset
};

GivenSessionBus given_session_bus();

}  // namespace pelmoran::ports

#pragma once
// The game keeper's program (ports/linux/keeper), carried inside every program that starts
// games, so that the keeper that runs is always the one of the running launcher's own version:
// a self-update replaces the launcher's one file and nothing beside it.
#include <span>

namespace pelmoran::ports {

std::span<const unsigned char> game_keeper_image();

}  // namespace pelmoran::ports

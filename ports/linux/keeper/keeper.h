#pragma once
// The game keeper: holds a launched game's processes together as one unit. It becomes the reaper
// of every orphan below it, starts the game in a process group named by the keeper's own id (the
// keeper itself stays in the launcher's group, so the number stays the game's for as long as the
// keeper is not reaped), and lives until the last process of the game has ended, then exits with
// the game's own status (128 + the signal for a game ended by one). SIGTERM is passed on to every
// process of the game; SIGUSR1 ends them all by force. Inside a scope of its own it starts the
// game in a cgroup of the game's own (game_cgroup.h).
//
//   pelmoran-game-keeper EXECUTABLE [ARGUMENTS...]
//
// The game gets the keeper's environment and working folder and the start of spawn_attributes.h.
// keeper_protocol.h says what goes over descriptors 3 and 4. It runs as a small program of its
// own (main.cpp) carried inside the launcher, or, where the system refuses to run that copy, as
// the launcher's own program started in the keeper's role (keeper_role.h).
namespace pelmoran::ports::keeper {

// The keeper's whole life; its exit status.
int run(int argc, char** argv);

}  // namespace pelmoran::ports::keeper

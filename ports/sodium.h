#pragma once
// libsodium, set up once before its first use: its random functions read the system's random
// source and its primitives pick their implementation then.
namespace pelmoran::ports {

// Sets libsodium up on the first call (any thread); later calls return at once. A system whose
// random source cannot be opened gives no token or name that nobody can guess: the program stops
// ("random source", exit code 101) rather than go on without one.
void sodium_ready();

}  // namespace pelmoran::ports

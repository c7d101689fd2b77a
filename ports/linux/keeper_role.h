#pragma once
// The launcher's own program in the game keeper's role: where the system refuses to run the
// keeper's in-memory copy (vm.memfd_noexec, hardened kernels), the launcher starts its own
// program under the keeper's name instead, and that program becomes the keeper before anything
// else of it runs. The program is the one this process was started from, held open since start,
// so a self-update that replaced the file on disk does not change which version keeps the game.
namespace pelmoran::ports {

// The program this process runs, opened when it was loaded (O_PATH); -1 when it could not be.
int own_program_fd();

}  // namespace pelmoran::ports

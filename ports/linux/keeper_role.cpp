#include "ports/linux/keeper_role.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ports/linux/keeper/keeper.h"
#include "ports/linux/keeper_protocol.h"

namespace pelmoran::ports {
namespace {

constexpr const char* kKeeperName = "pelmoran-game-keeper";

int opened_program = -1;

bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Runs before main and before the program's other constructors: in the keeper's role nothing of
// the launcher may start (no threads, no windows). Any program that links the game starter gets
// this, so tests that start games run as keepers the same way.
__attribute__((constructor(101))) void take_keeper_role_or_note_program(int argc, char** argv, char**) {
  if (argc >= 2 && argv && argv[0] && std::strcmp(argv[0], kKeeperName) == 0 && is_socket(keeper::kChannelFd)) {
    ::_exit(keeper::run(argc, argv));
  }
  const int program = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
  if (program < 0) return;
  // Above the descriptors a keeper is handed its channel and program as.
  opened_program = ::fcntl(program, F_DUPFD_CLOEXEC, 10);
  ::close(program);
}

}  // namespace

int own_program_fd() { return opened_program; }

}  // namespace pelmoran::ports

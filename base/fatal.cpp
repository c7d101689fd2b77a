#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace pelmoran {

void fatal_stop(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // _Exit: other threads may still run, so static destructors and atexit handlers are skipped.
  std::_Exit(101);
}

}  // namespace pelmoran

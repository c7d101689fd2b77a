#include "ports/sodium.h"

#include <sodium.h>

#include "base/fatal.h"

namespace pelmoran::ports {

void sodium_ready() {
  static const bool ready = sodium_init() >= 0;  // thread-safe once; repeating it is harmless too
  if (!ready) fatal_stop("random source");
}

}  // namespace pelmoran::ports

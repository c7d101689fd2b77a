#include "ports/desktop.h"

#include <string>

#include "ports/process.h"

namespace pelmoran::ports {

Result<void> open_with_desktop(std::string_view target) {
  // An absolute URL or path never starts with "-", so xdg-open cannot read it as an option.
  return spawn_detached({"xdg-open", std::string(target)});
}

}  // namespace pelmoran::ports

#pragma once
// Restart of the program after a self-update: the program's own file executed again with the
// command line it was started with.
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace pelmoran::host {

// Start-up records the command line (program path first) for a later restart.
void remember_command_line(std::vector<std::string> args);

// Replaces this process with a new run of the program; returns only when that failed, with why.
Error restart_process();

}  // namespace pelmoran::host

#pragma once
// Failed invariants ("config dir", "data dir", ...) stop the program with a short message.
#include <string_view>

namespace pelmoran {

// Writes `message` and a line break to standard error and ends the process with exit code 101.
// Meant for the main thread (start-up, setup, inline commands), where a failed invariant ends the
// whole program; worker threads report their failures as values instead.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace pelmoran

#pragma once
// A thread whose stack size is chosen, for work that needs more stack than a default thread has.
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::ports {

// Runs `body` on a new thread with a stack of `stack_bytes` and the name `name` (at most 15
// bytes are kept), and waits for it to end. Fails only when the thread cannot be created.
Result<void> run_on_thread(std::size_t stack_bytes, std::string_view name, std::function<void()> body);

}  // namespace pelmoran::ports

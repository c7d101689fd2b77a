#pragma once
// Monotonic time and waiting for the install engine, replaceable so that tests control time
// instead of sleeping.
#include <chrono>

namespace pelmoran::core {

class InstallClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~InstallClock() = default;
  virtual TimePoint now() = 0;
  // Rate-limit waits and retry pauses.
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The steady clock and a real sleep.
InstallClock& system_install_clock();

}  // namespace pelmoran::core

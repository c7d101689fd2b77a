#pragma once
// What the launcher and the game keeper (ports/linux/keeper) tell each other. The keeper gets a
// socket as descriptor 3: it waits there for kGoByte before it starts the game (time for the
// launcher to put it into a scope of its own first; kGoInScopeByte says that worked, and the
// keeper starts the game in a cgroup of the game's own inside it), then answers "P{pid}" once the
// game runs or "E{errno}" when it could not be started, and closes it. Descriptor 4 is the
// keeper's own program image; it goes before the game starts.
#include <signal.h>
#include <sys/types.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmoran::ports::keeper {

inline constexpr int kChannelFd = 3;
inline constexpr int kImageFd = 4;
inline constexpr char kGoByte = 'g';
inline constexpr char kGoInScopeByte = 's';
// The keeper's exit status when the game was never started.
inline constexpr int kNotStarted = 127;
// SIGTERM asks every process of the game to close; this one ends them all by force.
inline constexpr int kForceSignal = SIGUSR1;

struct Report {
  pid_t started = 0;  // the game's pid, or 0
  int error = 0;      // why it could not be started, or 0
};

inline std::string started_text(pid_t pid) { return "P" + std::to_string(pid); }
inline std::string failed_text(int error) { return "E" + std::to_string(error); }

inline std::optional<Report> parse_report(std::string_view text) {
  if (text.size() < 2 || (text[0] != 'P' && text[0] != 'E')) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data() + 1, end, value);
  if (ec != std::errc() || stop != end || value <= 0 || value > INT32_MAX) return std::nullopt;
  if (text[0] == 'P') return Report{static_cast<pid_t>(value), 0};
  return Report{0, static_cast<int>(value)};
}

}  // namespace pelmoran::ports::keeper

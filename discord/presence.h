#pragma once
// Discord presence commands and the sending end of the presence thread's channel.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pelmoran::discord {

struct PresenceCommand {
  enum class Kind { Set, Clear } kind;
  std::string details;
  std::string state;
  bool restart_timer = false;
  static PresenceCommand set(std::string details, std::string state, bool restart_timer);
  static PresenceCommand clear();
};

class PresenceSender {
 public:
  virtual ~PresenceSender() = default;
  virtual bool send(PresenceCommand cmd) = 0;
};

// The launcher's Discord application; its art asset "logo" is the large image.
inline constexpr std::string_view kDiscordApplicationId = "1317462951208337418";

// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp: where Discord puts its discord-ipc-N sockets.
std::filesystem::path default_socket_dir();

// Whole seconds since 1970 from the system clock.
std::int64_t system_now_seconds();

struct PresenceOptions {
  std::string application_id{kDiscordApplicationId};
  std::function<std::filesystem::path()> socket_dir = default_socket_dir;  // asked at every connect
  std::function<std::int64_t()> now_seconds = system_now_seconds;
  // Limit on each send and on each wait for reply bytes, so that a stuck peer costs one command
  // and not the presence thread.
  std::chrono::milliseconds io_timeout{5000};
};

// Starts the presence thread and returns the sending end of its unbounded channel. Sending never
// waits; the thread ends (closing its connection without a close frame) once the last sending end
// is destroyed. Throws std::system_error when no thread can be started.
std::shared_ptr<PresenceSender> start_discord_thread(PresenceOptions options = {});

}  // namespace pelmoran::discord

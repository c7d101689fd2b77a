#pragma once
// The Discord IPC client behind the presence thread: a Unix socket discord-ipc-N, frames of a
// little-endian op code and length followed by compact JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discord/presence.h"
#include "ports/local_socket.h"

namespace pelmoran::discord {

enum class IpcOp : std::uint32_t { Handshake = 0, Frame = 1, Close = 2 };

// A reply announcing more than this is refused rather than allocated.
inline constexpr std::uint32_t kMaxReplyBytes = 1u << 20;

std::string encode_frame(IpcOp op, std::string_view payload);
std::string handshake_payload(std::string_view application_id);
std::string set_activity_payload(const std::string& details, const std::string& state, std::int64_t start,
                                 std::int64_t pid, const std::string& nonce);
std::string clear_activity_payload(std::int64_t pid, const std::string& nonce);

// A random (version 4) UUID from the system's random source, 36 lower-case characters.
std::string new_nonce();

// One connection at a time, opened on demand; owned by a single thread.
class PresenceClient {
 public:
  enum class Outcome {
    Sent,          // the activity frame was written
    NoConnection,  // no socket opened or the handshake failed: the command is dropped
    WriteFailed,   // the frame could not be written: connection forgotten, command dropped
  };

  explicit PresenceClient(PresenceOptions options);
  ~PresenceClient();  // closes an open connection without a close frame
  PresenceClient(const PresenceClient&) = delete;
  PresenceClient& operator=(const PresenceClient&) = delete;

  Outcome handle(const PresenceCommand& command);

 private:
  bool connect();
  std::optional<ports::LocalStream> open_socket();
  bool handshake();
  bool write_all(std::string_view bytes);
  bool read_exact(char* out, std::size_t size);
  void close_socket();
  ports::Deadline io_deadline() const;

  PresenceOptions options_;
  std::optional<ports::LocalStream> stream_;
  std::int64_t start_time_ = 0;  // survives Clear and reconnections
};

}  // namespace pelmoran::discord

#pragma once
// One launcher per player's profile: the first start holds a lock file in the profile's own folder
// and listens on a Unix socket in the runtime folder it sees, whose path it writes into that lock
// file; a later start, whichever runtime folder it sees, finds the socket there and hands its
// command line and working folder to it, and ends. Only peers of the same user are accepted, in
// both directions, and messages are bounded. A profile whose lock cannot be had (a lock left by
// another user, a folder that cannot be written) never stops a start: the runtime folder's lock
// alone keeps one launcher there.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "ports/local_socket.h"

namespace pelmoran::host {

struct StartMessage {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  // The second start's activation token (XDG_ACTIVATION_TOKEN, or its startup-notification id
  // DESKTOP_STARTUP_ID): with it the running copy may raise its window. Empty when there is none.
  std::string activation_token = {};
  bool operator==(const StartMessage&) const = default;
};

// Frame: u32 little-endian body length, then the body: u32 item count, then per item (cwd first,
// then each argument) u32 length and bytes; then, only when there is a token, the tag
// kActivationTokenTag, u32 length and the token. A message without a token is the frame of
// earlier versions, so either side may be the older one.
inline constexpr std::size_t kMaxStartMessage = 64 * 1024;        // body bytes
inline constexpr std::uint32_t kActivationTokenTag = 0x6e6b6f74;  // "tokn"
inline constexpr std::size_t kMaxActivationToken = 512;

// The token as a second start passes it: printable ASCII without spaces, at most
// kMaxActivationToken bytes; anything else is no token.
bool is_activation_token(std::string_view token);
// The token this process was started with, if it is one.
std::string activation_token_from_environment();
// A second start sends its whole frame at once: a peer that has not within this time goes.
inline constexpr std::chrono::milliseconds kPeerBudget{1000};

// nullopt when the message would exceed kMaxStartMessage.
std::optional<std::string> encode_start_message(const StartMessage& message);
// The body without the length prefix; nullopt when truncated, oversized or with trailing bytes.
std::optional<StartMessage> decode_start_message(std::string_view body);

// $XDG_RUNTIME_DIR when it is an absolute folder of this user's, closed to everyone else; else
// com.pelmoran.launcher/run in the user's cache folder, created with mode 0700 and refused unless
// it is ours and private.
Result<std::filesystem::path> instance_dir();

// The profile's lock: `instance.lock` in the roaming folder of the settings, which is made when
// missing. Fails when there is no such folder and none can be made.
Result<std::filesystem::path> profile_lock_file();

// Where a start looks for the running launcher and, if there is none, listens itself.
struct InstancePlaces {
  // Held for the launcher's life; names the socket it listens on. Empty: none to be had.
  std::filesystem::path profile_lock;
  // The runtime folder this start sees (instance_dir()): its socket, and the lock of earlier
  // versions, which knew only this one.
  std::filesystem::path runtime_dir;
};

class SingleInstance {
 public:
  using OnSecondStart = std::function<void(StartMessage)>;  // called on the listener thread

  struct HandedOff {};  // a running instance took the command line: end with code 0
  using Acquired = std::variant<std::unique_ptr<SingleInstance>, HandedOff>;

  // Takes the profile's lock, then `<runtime_dir>/<name>.lock`, listens on
  // `<runtime_dir>/<name>.sock` and names that socket in the profile's lock. When another process
  // holds the profile's lock, sends `self` to the socket it names (one of an earlier version that
  // holds only the runtime folder's lock, to that folder's socket) and waits for its receipt.
  // When no receipt comes and the holder lets go of its lock a moment later (a copy that was
  // ending), this start takes its place. Once listening, each peer has `peer_budget` to send its
  // frame. A profile's lock that cannot be opened, locked or written is gone without: the runtime
  // folder's lock alone then, and without_profile_lock() says why.
  static Result<Acquired> acquire(const InstancePlaces& places, std::string_view name, const StartMessage& self,
                                  OnSecondStart on_second_start, std::chrono::milliseconds peer_budget = kPeerBudget);

  ~SingleInstance();
  // Empty while the profile's lock is held; else why it is not.
  const std::string& without_profile_lock() const { return without_profile_lock_; }
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(int profile_lock_fd, int lock_fd, ports::LocalListener listener, OnSecondStart cb,
                 std::chrono::milliseconds peer_budget, std::string without_profile_lock);
  void serve();

  int profile_lock_fd_;  // -1: none held
  int lock_fd_;
  ports::LocalListener listener_;
  OnSecondStart on_second_start_;
  std::chrono::milliseconds peer_budget_;
  std::string without_profile_lock_;
  std::thread thread_;
};

}  // namespace pelmoran::host

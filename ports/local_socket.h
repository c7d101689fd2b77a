#pragma once
// Connections between the launcher and local peers: a Unix socket (the single-instance socket,
// Discord's IPC socket) or TCP on the loopback interface (a game's hand-off endpoint). Every wait
// has a deadline, so a silent or stuck peer costs time, never a thread.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "ports/unique_fd.h"

namespace pelmoran::ports {

using Deadline = std::chrono::steady_clock::time_point;

class LocalListener;
class LocalStream;

// Which of several peers can be read without waiting.
struct Readable {
  bool listener = false;      // a connection is pending (or the listener failed or was interrupted)
  std::vector<bool> streams;  // bytes, the end of the stream or a failure; in the order given
};

// Waits until the listener (when given and open) or any of `streams` can be read, at most until
// `deadline`, so that one thread serves many peers and none of them holds up the others.
Readable wait_readable(const LocalListener* listener, std::span<const LocalStream* const> streams, Deadline deadline);

// One connection to a local peer.
class LocalStream {
 public:
  explicit LocalStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // Writes every byte before `deadline`; false when the peer fails or the time runs out.
  bool send_all(std::string_view bytes, Deadline deadline);
  // Waits for bytes until `deadline`: how many were read into `out` (at most `size`), 0 once the
  // peer has finished sending; nothing on a failure or when the time runs out.
  std::optional<std::size_t> receive(char* out, std::size_t size, Deadline deadline);
  // Exactly `size` bytes before `deadline`, or false.
  bool receive_exact(char* out, std::size_t size, Deadline deadline);
  // Tells the peer that nothing more comes from this side; reading goes on.
  void finish_sending();
  // The peer process runs as the same user as the launcher (Unix sockets).
  bool peer_is_same_user() const;

 private:
  friend Readable wait_readable(const LocalListener*, std::span<const LocalStream* const>, Deadline);
  UniqueFd fd_;
};

// Connects to the Unix socket at `path` within `timeout`. A socket whose other end runs as
// another user is refused with EACCES: anyone may have created it.
Result<LocalStream> connect_local(const std::filesystem::path& path, std::chrono::milliseconds timeout);

class LocalListener {
 public:
  // A Unix socket at `path` that only this user can reach; a stale socket file there goes first.
  // The file is removed again when the listener closes.
  static Result<LocalListener> listen_local(const std::filesystem::path& path);
  // TCP on 127.0.0.1 at a port the system picks.
  static Result<LocalListener> listen_loopback();

  LocalListener(LocalListener&&) noexcept = default;
  LocalListener& operator=(LocalListener&&) noexcept = default;
  ~LocalListener();

  unsigned port() const { return port_; }  // listen_loopback only

  // The next connection before `deadline`; nothing once the deadline passes, the listener failed
  // or was interrupted.
  std::optional<LocalStream> accept(Deadline deadline);
  // Makes a waiting accept, and every later one, return nothing. Safe from any thread.
  void interrupt();
  // Stops listening now: nobody else can connect.
  void close();

 private:
  friend Readable wait_readable(const LocalListener*, std::span<const LocalStream* const>, Deadline);
  LocalListener(UniqueFd fd, UniqueFd wake, std::filesystem::path path, unsigned port)
      : fd_(std::move(fd)), wake_(std::move(wake)), path_(std::move(path)), port_(port) {}
  UniqueFd fd_;
  UniqueFd wake_;
  std::filesystem::path path_;
  unsigned port_ = 0;
};

}  // namespace pelmoran::ports

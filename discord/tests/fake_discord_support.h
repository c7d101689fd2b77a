#pragma once
// A Discord client stand-in on a Unix socket: records every frame of every connection and
// answers (or not) the handshake as told.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmoran::discord::test {

struct Frame {
  std::uint32_t op = 0;
  std::string payload;
};

std::string raw_frame(std::uint32_t op, const std::string& payload);
inline const std::string kReadyPayload = R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})";

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path socket(int index) const { return path_ / ("discord-ipc-" + std::to_string(index)); }

 private:
  std::filesystem::path path_;
};

// Leaves a socket file behind with nobody listening, as a crashed Discord does.
void make_stale_socket(const std::filesystem::path& path);

class FakeDiscord {
 public:
  // Raw bytes written after the handshake of connection n; nullopt leaves it unanswered.
  using Replier = std::function<std::optional<std::string>(std::size_t connection)>;

  explicit FakeDiscord(std::filesystem::path path, Replier replier = nullptr);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  // Waits (bounded) until connection n exists and has at least `count` frames.
  std::vector<Frame> wait_frames(std::size_t connection, std::size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits (bounded) until the client has closed connection n; false on time-out.
  bool wait_closed(std::size_t connection, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Breaks connection n from this side; returns once the client can no longer write to it.
  void drop(std::size_t connection);

  std::size_t connections();
  std::vector<Frame> frames(std::size_t connection);

 private:
  struct Connection {
    int fd = -1;
    std::vector<Frame> frames;
    bool closed = false;
  };
  void accept_loop();
  void serve(std::size_t index);

  std::filesystem::path path_;
  Replier replier_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace pelmoran::discord::test

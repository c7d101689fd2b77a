/*
 * Test helpers for the Discord IPC client: a temporary folder, a socket file with no listener, a
 * frame encoder, and FakeDiscord, which listens on a Unix socket. FakeDiscord's accept thread
 * polls the listening socket and a stop pipe. Each accepted connection gets an entry in
 * connections_ and its own serving thread. Serving threads record every frame under mutex_ and
 * notify changed_, which wait_frames and wait_closed wait on up to a time limit. Only the first
 * frame on each connection receives the replier's answer.
 */
#include "discord/tests/fake_discord_support.h"

#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmoran::discord::test {
namespace {

sockaddr_un address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is
  // rejected.
  if (text.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

int listen_at(const std::filesystem::path& path) {
  const sockaddr_un addr = address(path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    throw std::runtime_error("cannot listen at " + path.string() + ": " + std::strerror(errno));
  }
  return fd;
}

bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, out, size, 0);
    // An interrupted call is retried; end of stream (0) or any other error counts as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

// Uses the same little-endian op and length layout as the client's frames, so a replier can return
// any frame it builds.
std::string raw_frame(std::uint32_t op, const std::string& payload) {
  std::string out;
  const std::uint32_t len = static_cast<std::uint32_t>(payload.size());
  for (std::uint32_t v : {op, len}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  return out + payload;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-discord-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so afterwards pattern holds the name of the created
  // folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Binding leaves the socket file on disk after close, so a later connect to it is refused, as with
// a socket that has no listener.
void make_stale_socket(const std::filesystem::path& path) { close(listen_at(path)); }

FakeDiscord::FakeDiscord(std::filesystem::path path, Replier replier)
    : path_(std::move(path)), replier_(std::move(replier)) {
  // Without a replier, each connection's first frame is answered with an op 1 frame carrying
  // kReadyPayload.
  if (!replier_) replier_ = [](std::size_t) { return raw_frame(1, kReadyPayload); };
  listen_fd_ = listen_at(path_);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeDiscord::~FakeDiscord() {
  (void)!write(stop_pipe_[1], "x", 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Shutting down each connection makes its serving thread's recv return, so the joins below
    // finish. Descriptors are closed only after every thread has ended.
    for (Connection& c : connections_) shutdown(c.fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  for (Connection& c : connections_) close(c.fd);
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void FakeDiscord::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop pipe is checked before accepting, so a pending connection is ignored once stopping
    // has begun.
    if (fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(Connection{fd, {}, false});
    // Each serving thread is given an index rather than a reference to its entry, and reads that
    // entry under mutex_.
    const std::size_t index = connections_.size() - 1;
    threads_.emplace_back([this, index] { serve(index); });
    changed_.notify_all();
  }
}

void FakeDiscord::serve(std::size_t index) {
  int fd;
  {
    std::lock_guard lock(mutex_);
    // The descriptor is copied out under the lock and then used without holding it.
    fd = connections_[index].fd;
  }
  for (std::size_t n = 0;; ++n) {
    char header[8];
    Frame frame;
    bool ok = read_exact(fd, header, sizeof header);
    if (ok) {
      frame.op = le32(header);
      frame.payload.resize(le32(header + 4));
      ok = read_exact(fd, frame.payload.data(), frame.payload.size());
    }
    if (!ok) {
      std::lock_guard lock(mutex_);
      connections_[index].closed = true;
      changed_.notify_all();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      connections_[index].frames.push_back(frame);
      changed_.notify_all();
    }
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE, and a failed send is
    // ignored.
    if (n == 0) {
      if (std::optional<std::string> reply = replier_(index)) {
        (void)!send(fd, reply->data(), reply->size(), MSG_NOSIGNAL);
      }
    }
  }
}

std::vector<Frame> FakeDiscord::wait_frames(std::size_t connection, std::size_t count,
                                            std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // When the limit passes, this returns whatever has arrived: possibly fewer than count frames, or
  // nothing for a connection not yet accepted.
  changed_.wait_for(
      lock, limit, [&] { return connections_.size() > connection && connections_[connection].frames.size() >= count; });
  return connections_.size() > connection ? connections_[connection].frames : std::vector<Frame>{};
}

bool FakeDiscord::wait_closed(std::size_t connection, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit,
                           [&] { return connections_.size() > connection && connections_[connection].closed; });
}

// Uses shutdown rather than close, so the serving thread sees end of stream and marks the
// connection closed, while the descriptor stays open until the destructor.
void FakeDiscord::drop(std::size_t connection) {
  std::lock_guard lock(mutex_);
  if (connection < connections_.size()) shutdown(connections_[connection].fd, SHUT_RDWR);
}

std::size_t FakeDiscord::connections() {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

std::vector<Frame> FakeDiscord::frames(std::size_t connection) {
  std::lock_guard lock(mutex_);
  return connection < connections_.size() ? connections_[connection].frames : std::vector<Frame>{};
}

}  // namespace pelmoran::discord::test

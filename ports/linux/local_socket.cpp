/*
 * Gives the launcher Unix-domain and loopback TCP streams whose every wait is bounded by a
 * deadline. All sockets are non-blocking: each operation tries once, retries on EINTR, and on
 * EAGAIN waits in poll until the deadline before trying again. A listener also holds an eventfd,
 * and interrupt() writes it so that accept() and wait_readable() on that listener return early.
 * connect_local() accepts a peer only when it runs as this process's effective user.
 */
#include "ports/local_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pelmoran::ports {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds the time left up, so a deadline 0.3 ms away waits 1 ms instead of spinning at 0. It caps
// the wait at 60 s, which also keeps the count inside an int; callers poll again while the
// deadline lies ahead.
int poll_ms(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, poll_ms(deadline));
    if (rc > 0) return true;
    // poll can time out before the deadline when the 60 s cap cut the wait short, so only a
    // timeout past the deadline ends the wait.
    if (rc == 0 && Clock::now() >= deadline) return false;
    if (rc < 0 && errno != EINTR) return false;
  }
}

bool fill_address(sockaddr_un& address, const std::filesystem::path& path) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path must fit together with its terminating NUL: a path as long as sun_path leaves no room
  // for it and is refused.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

Error last_error() { return Error::io(errno); }

}  // namespace

// MSG_NOSIGNAL makes a closed peer an EPIPE failure rather than a SIGPIPE. MSG_DONTWAIT keeps each
// send from blocking, so all waiting goes through poll and the deadline, which covers the whole
// buffer, not each piece.
bool LocalStream::send_all(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_.get(), POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// Returns 0 at end of stream and also on ESHUTDOWN. Returns nothing on any other error, or when no
// byte arrives by the deadline.
std::optional<std::size_t> LocalStream::receive(char* out, std::size_t size, Deadline deadline) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), out, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == ESHUTDOWN) return 0;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    if (!wait_for(fd_.get(), POLLIN, deadline)) return std::nullopt;
  }
}

bool LocalStream::receive_exact(char* out, std::size_t size, Deadline deadline) {
  while (size > 0) {
    const auto n = receive(out, size, deadline);
    // An end of stream before `size` bytes counts as failure; the bytes already read stay in
    // `out`.
    if (!n || *n == 0) return false;
    out += *n;
    size -= *n;
  }
  return true;
}

// Shuts only the writing half, so the peer sees end of stream while this side can still read its
// answer.
void LocalStream::finish_sending() { ::shutdown(fd_.get(), SHUT_WR); }

bool LocalStream::peer_is_same_user() const {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == ::geteuid();
}

// A non-blocking connect can answer EINPROGRESS, and EAGAIN is treated the same way. The outcome
// is then read from SO_ERROR once the socket becomes writable. The timeout counts from this call.
Result<LocalStream> connect_local(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  if (!fill_address(address, path)) return err(Error::io(ENAMETOOLONG));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return err(last_error());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return err(last_error());
    if (!wait_for(fd.get(), POLLOUT, Clock::now() + timeout)) return err(Error::io(ETIMEDOUT));
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return err(last_error());
    if (failure != 0) return err(Error::io(failure));
  }
  LocalStream stream(std::move(fd));
  // SO_PEERCRED gives the peer's credentials as they were at connect time; another user is refused
  // with EACCES.
  if (!stream.peer_is_same_user()) return err(Error::io(EACCES));
  return stream;
}

Result<LocalListener> LocalListener::listen_local(const std::filesystem::path& path) {
  sockaddr_un address{};
  if (!fill_address(address, path)) return err(Error::io(ENAMETOOLONG));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return err(last_error());
  ::unlink(path.c_str());
  // Created private: no other user can even connect.
  const mode_t old_mask = ::umask(0077);
  // The umask 0077 set just before makes the socket file owner-only as bind creates it; the old
  // mask comes back right after.
  const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd.get(), 8) != 0) return err(last_error());
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) {
    const Error error = last_error();
    ::unlink(path.c_str());
    return err(error);
  }
  return LocalListener(std::move(fd), std::move(wake), path, 0);
}

// Port 0 lets the kernel choose a free port, which getsockname reads back. The empty path means
// close() has no file to unlink.
Result<LocalListener> LocalListener::listen_loopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return err(last_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 128) != 0) {
    return err(last_error());
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return err(last_error());
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return err(last_error());
  return LocalListener(std::move(fd), std::move(wake), {}, ntohs(address.sin_port));
}

LocalListener::~LocalListener() { close(); }

std::optional<LocalStream> LocalListener::accept(Deadline deadline) {
  while (fd_.valid()) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int rc = ::poll(fds, 2, poll_ms(deadline));
    if (rc < 0 && errno != EINTR) return std::nullopt;
    // The wake descriptor is checked first, so interrupt() wins over a pending connection. The
    // eventfd is never read here, so after one interrupt every later wait on this listener also
    // returns at once.
    if (fds[1].revents != 0) return std::nullopt;
    if (rc > 0 && (fds[0].revents & POLLIN)) {
      const int client = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) return LocalStream(UniqueFd(client));
      // Errors that leave the listener usable, such as a client that gave up before being
      // accepted, go round the loop again.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return std::nullopt;
    } else if (rc > 0) {
      // Readiness without POLLIN means POLLERR, POLLHUP or POLLNVAL on the listening socket.
      return std::nullopt;  // the listener itself failed
    }
    if (rc == 0 && Clock::now() >= deadline) return std::nullopt;
  }
  return std::nullopt;
}

// Entry i of `out.streams` matches streams[i], because their pollfds come first and in the same
// order. Any event counts, a hangup included, so a closed peer shows as readable and receive()
// then reports it. `out.listener` is also set by an interrupt, after which accept() returns
// nothing. On timeout or error everything stays false.
Readable wait_readable(const LocalListener* listener, std::span<const LocalStream* const> streams, Deadline deadline) {
  std::vector<pollfd> fds;
  fds.reserve(streams.size() + 2);
  for (const LocalStream* stream : streams) fds.push_back({stream->fd_.get(), POLLIN, 0});
  const bool listening = listener && listener->fd_.valid();
  if (listening) {
    fds.push_back({listener->fd_.get(), POLLIN, 0});
    fds.push_back({listener->wake_.get(), POLLIN, 0});
  }
  Readable out;
  out.streams.assign(streams.size(), false);
  for (;;) {
    const int rc = ::poll(fds.data(), fds.size(), poll_ms(deadline));
    if (rc > 0) break;
    if (rc == 0 && Clock::now() >= deadline) return out;
    if (rc < 0 && errno != EINTR) return out;
  }
  for (std::size_t i = 0; i < streams.size(); ++i) out.streams[i] = fds[i].revents != 0;
  if (listening) out.listener = fds[streams.size()].revents != 0 || fds[streams.size() + 1].revents != 0;
  return out;
}

void LocalListener::interrupt() {
  if (!wake_.valid()) return;
  const std::uint64_t one = 1;
  // Adds 1 to the eventfd counter; a failed write is ignored.
  [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
}

void LocalListener::close() {
  // The socket file is unlinked only while the socket is still open, so a second close() does
  // nothing; wake_ stays open until destruction.
  if (fd_.valid() && !path_.empty()) ::unlink(path_.c_str());
  fd_.reset();
}

}  // namespace pelmoran::ports

#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pelmoran::host {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kReadBudget = std::chrono::seconds(2);   // a second start has all its bytes at once
constexpr auto kAnswerBudget = std::chrono::seconds(5);
constexpr int kConnectAttempts = 30;                     // the first start may not listen yet
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr char kReceipt = 1;

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::optional<std::uint32_t> get_u32(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return v;
}

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Whole buffer or false; gives up at the deadline.
bool io_full(int fd, char* data, std::size_t size, Clock::time_point deadline, bool writing) {
  std::size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = writing ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                        : ::recv(fd, data + done, size - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

bool fill_address(sockaddr_un& addr, const fs::path& path) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

std::variant<std::unique_ptr<SingleInstance>, SingleInstance::HandedOff, std::string> hand_off(
    const fs::path& socket_path, const StartMessage& self) {
  auto frame_body = encode_start_message(self);
  if (!frame_body) return std::string("command line too long to hand to the running instance");
  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(frame_body->size()));
  frame += *frame_body;

  sockaddr_un addr{};
  if (!fill_address(addr, socket_path)) return std::string("socket path too long");
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_text("socket");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      int err = errno;
      ::close(fd);
      if (err == ENOENT || err == ECONNREFUSED) {
        std::this_thread::sleep_for(kConnectPause);
        continue;
      }
      errno = err;
      return errno_text("connect to the running instance");
    }
    auto uid = peer_uid(fd);
    if (!uid || !peer_allowed(*uid, ::geteuid())) {
      ::close(fd);
      return std::string("the instance socket belongs to another user");
    }
    auto deadline = Clock::now() + kAnswerBudget;
    char receipt = 0;
    bool ok = io_full(fd, frame.data(), frame.size(), deadline, true) &&
              io_full(fd, &receipt, 1, deadline, false) && receipt == kReceipt;
    ::close(fd);
    if (!ok) return std::string("the running instance did not take the command line");
    return SingleInstance::HandedOff{};
  }
  return std::string("the running instance does not listen");
}

}  // namespace

std::optional<std::string> encode_start_message(const StartMessage& message) {
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(message.args.size() + 1));
  auto add = [&](const std::string& item) {
    put_u32(body, static_cast<std::uint32_t>(std::min<std::size_t>(item.size(), UINT32_MAX)));
    body += item;
    return body.size() <= kMaxStartMessage;
  };
  if (message.args.size() >= kMaxStartMessage || !add(message.cwd)) return std::nullopt;
  for (const auto& a : message.args) {
    if (!add(a)) return std::nullopt;
  }
  return body;
}

std::optional<StartMessage> decode_start_message(std::string_view body) {
  if (body.size() > kMaxStartMessage) return std::nullopt;
  auto count = get_u32(body);
  // Every item takes at least its 4-byte length, which bounds the count by the body.
  if (!count || *count == 0 || *count > body.size() / 4) return std::nullopt;
  StartMessage out;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto len = get_u32(body);
    if (!len || *len > body.size()) return std::nullopt;
    std::string item(body.substr(0, *len));
    body.remove_prefix(*len);
    if (i == 0) out.cwd = std::move(item);
    else out.args.push_back(std::move(item));
  }
  if (!body.empty()) return std::nullopt;
  return out;
}

bool peer_allowed(uid_t peer, uid_t self) { return peer == self; }

std::variant<fs::path, std::string> instance_dir() {
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v && fs::path(v).is_absolute()) {
    std::error_code ec;
    if (fs::is_directory(v, ec)) return fs::path(v);
  }
  fs::path dir = "/tmp/com.pelmoran.launcher-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_text("mkdir " + dir.string());
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return errno_text("stat " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return dir.string() + " is not a private folder of this user";
  }
  return dir;
}

std::variant<std::unique_ptr<SingleInstance>, SingleInstance::HandedOff, std::string> SingleInstance::acquire(
    const fs::path& dir, std::string_view name, const StartMessage& self, OnSecondStart on_second_start) {
  fs::path lock_path = dir / (std::string(name) + ".lock");
  fs::path socket_path = dir / (std::string(name) + ".sock");

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return errno_text("open " + lock_path.string());
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    if (err == EWOULDBLOCK) return hand_off(socket_path, self);
    errno = err;
    return errno_text("lock " + lock_path.string());
  }

  // We hold the lock: any socket file left there is from a process that has ended.
  sockaddr_un addr{};
  if (!fill_address(addr, socket_path)) {
    ::close(lock_fd);
    return std::string("socket path too long");
  }
  ::unlink(socket_path.c_str());
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) {
    ::close(lock_fd);
    return errno_text("socket");
  }
  mode_t old_mask = ::umask(0077);
  int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd, 8) != 0) {
    std::string err = errno_text("listen on " + socket_path.string());
    ::close(listen_fd);
    ::close(lock_fd);
    return err;
  }
  int wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd < 0) {
    std::string err = errno_text("eventfd");
    ::close(listen_fd);
    ::close(lock_fd);
    return err;
  }
  return std::unique_ptr<SingleInstance>(
      new SingleInstance(lock_fd, listen_fd, wake_fd, std::move(on_second_start)));
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, int wake_fd, OnSecondStart cb)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), wake_fd_(wake_fd), on_second_start_(std::move(cb)) {
  thread_ = std::thread([this] { serve(); });
}

SingleInstance::~SingleInstance() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  sockaddr_un addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sun_path[0]) {
    ::unlink(addr.sun_path);
  }
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(lock_fd_);
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    handle(client);
    ::close(client);
  }
}

void SingleInstance::handle(int client) {
  auto uid = peer_uid(client);
  if (!uid || !peer_allowed(*uid, ::geteuid())) return;
  auto deadline = Clock::now() + kReadBudget;
  char header[4];
  if (!io_full(client, header, 4, deadline, false)) return;
  std::string_view hv(header, 4);
  auto size = get_u32(hv);
  if (!size || *size > kMaxStartMessage) return;
  std::string body(*size, '\0');
  if (!io_full(client, body.data(), body.size(), deadline, false)) return;
  auto message = decode_start_message(body);
  if (!message) return;
  char receipt = kReceipt;
  io_full(client, &receipt, 1, Clock::now() + kReadBudget, true);
  if (on_second_start_) on_second_start_(std::move(*message));
}

}  // namespace pelmoran::host

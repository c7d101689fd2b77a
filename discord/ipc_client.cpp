#include "discord/ipc_client.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmoran::discord {
namespace {

using nlohmann::json;

constexpr int kMaxSocketIndex = 9;

std::string compact(const json& value) {
  // Page text is valid UTF-8; anything else is replaced rather than failing the presence.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const char* in) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Only a Discord running as this user may receive the player's activity: with $TMPDIR or /tmp
// as the folder, anyone could have created the socket.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

}  // namespace

std::string encode_frame(IpcOp op, std::string_view payload) {
  std::string frame;
  frame.reserve(8 + payload.size());
  put_u32(frame, static_cast<std::uint32_t>(op));
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

std::string handshake_payload(std::string_view application_id) {
  json payload = json::object();
  payload["client_id"] = std::string(application_id);
  payload["v"] = 1;
  return compact(payload);
}

std::string set_activity_payload(const std::string& details, const std::string& state,
                                 std::int64_t start, std::int64_t pid, const std::string& nonce) {
  json activity = json::object();
  activity["assets"] = json{{"large_image", "logo"}, {"large_text", "Pelmoran"}};
  activity["details"] = details;
  activity["state"] = state;
  activity["timestamps"] = json{{"start", start}};
  json payload = json::object();
  payload["args"] = json{{"activity", activity}, {"pid", pid}};
  payload["cmd"] = "SET_ACTIVITY";
  payload["nonce"] = nonce;
  return compact(payload);
}

std::string clear_activity_payload(std::int64_t pid, const std::string& nonce) {
  json payload = json::object();
  payload["args"] = json{{"activity", nullptr}, {"pid", pid}};
  payload["cmd"] = "SET_ACTIVITY";
  payload["nonce"] = nonce;
  return compact(payload);
}

std::string new_nonce() {
  static const int sodium_ready = sodium_init();  // safe to repeat; sets up the system source
  (void)sodium_ready;
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

PresenceClient::PresenceClient(PresenceOptions options) : options_(std::move(options)) {}

PresenceClient::~PresenceClient() { close_socket(); }

PresenceClient::Outcome PresenceClient::handle(const PresenceCommand& command) {
  if (fd_ < 0 && !connect()) return Outcome::NoConnection;

  const std::int64_t pid = static_cast<std::int64_t>(getpid());
  std::string payload;
  if (command.kind == PresenceCommand::Kind::Set) {
    if (command.restart_timer || start_time_ == 0) {
      const std::int64_t now = options_.now_seconds();
      start_time_ = now < 0 ? 0 : now;
    }
    payload = set_activity_payload(command.details, command.state, start_time_, pid, new_nonce());
  } else {
    payload = clear_activity_payload(pid, new_nonce());
  }

  if (write_all(encode_frame(IpcOp::Frame, payload))) return Outcome::Sent;
  write_all(encode_frame(IpcOp::Close, "{}"));
  close_socket();
  return Outcome::WriteFailed;
}

bool PresenceClient::connect() {
  fd_ = open_socket();
  if (fd_ < 0) return false;
  if (handshake()) return true;
  close_socket();
  return false;
}

int PresenceClient::open_socket() {
  const std::filesystem::path dir = options_.socket_dir();
  for (int index = 0; index <= kMaxSocketIndex; ++index) {
    const std::string path = (dir / ("discord-ipc-" + std::to_string(index))).string();
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) continue;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    set_timeouts(fd, options_.io_timeout);  // also bounds a connect to a full backlog
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        peer_is_same_user(fd)) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

bool PresenceClient::handshake() {
  if (!write_all(encode_frame(IpcOp::Handshake, handshake_payload(options_.application_id)))) {
    return false;
  }
  std::array<char, 8> header{};
  if (!read_exact(header.data(), header.size())) return false;
  const std::uint32_t length = get_u32(header.data() + 4);
  if (length > kMaxReplyBytes) return false;
  std::string reply(length, '\0');
  if (!read_exact(reply.data(), reply.size())) return false;
  // Only well-formed UTF-8 JSON counts as an answer; its content is not examined.
  return json::accept(reply);
}

bool PresenceClient::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool PresenceClient::read_exact(char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd_, out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void PresenceClient::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pelmoran::discord

/*
 * Builds Discord IPC frames and their JSON payloads, and drives one socket connection per
 * PresenceClient. handle connects on demand: open_socket tries discord-ipc-0 through
 * discord-ipc-9, then handshake sends the client id and reads one JSON reply. It then writes a
 * single Frame whose SET_ACTIVITY payload carries either an activity or null. All I/O goes through
 * write_all and read_exact, each with its own io_timeout deadline. After a failed write the stream
 * is dropped, so the next command reconnects.
 */
#include "discord/ipc_client.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "base/hex.h"
#include "ports/process.h"
#include "ports/sodium.h"

namespace pelmoran::discord {
namespace {

using nlohmann::json;

// Ten socket names are tried in turn, discord-ipc-0 to discord-ipc-9.
constexpr int kMaxSocketIndex = 9;

std::string compact(const json& value) {
  // Page text is valid UTF-8; anything else is replaced rather than failing the presence.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes the lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const char* in) {
  std::uint32_t value = 0;
  // Works from the last byte down, so the bytes 04 03 02 01 give back 0x01020304.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

}  // namespace

// The header is the op and then the payload length, each 4 bytes little-endian. For example, op
// Frame with a 2-byte payload yields 01 00 00 00 02 00 00 00 followed by the payload.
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

std::string set_activity_payload(const std::string& details, const std::string& state, std::int64_t start,
                                 std::int64_t pid, const std::string& nonce) {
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
  ports::sodium_ready();
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  // 8-4-4-4-12 digits
  const std::span<const unsigned char> all(bytes);
  return to_hex(all.subspan(0, 4)) + '-' + to_hex(all.subspan(4, 2)) + '-' + to_hex(all.subspan(6, 2)) + '-' +
         to_hex(all.subspan(8, 2)) + '-' + to_hex(all.subspan(10));
}

PresenceClient::PresenceClient(PresenceOptions options) : options_(std::move(options)) {}

PresenceClient::~PresenceClient() { close_socket(); }

PresenceClient::Outcome PresenceClient::handle(const PresenceCommand& command) {
  if (!stream_ && !connect()) return Outcome::NoConnection;

  const std::int64_t pid = ports::own_process_id();
  std::string payload;
  if (command.kind == PresenceCommand::Kind::Set) {
    // The start time carries over between commands, so Discord's elapsed timer keeps running
    // unless the command asks for a restart or no time is set yet. A negative clock reading is
    // stored as 0, which makes the next Set take a fresh time.
    if (command.restart_timer || start_time_ == 0) {
      const std::int64_t now = options_.now_seconds();
      start_time_ = now < 0 ? 0 : now;
    }
    payload = set_activity_payload(command.details, command.state, start_time_, pid, new_nonce());
  } else {
    payload = clear_activity_payload(pid, new_nonce());
  }

  if (write_all(encode_frame(IpcOp::Frame, payload))) return Outcome::Sent;
  // The Close frame's result is ignored because the stream is closed right after either way.
  write_all(encode_frame(IpcOp::Close, "{}"));
  close_socket();
  return Outcome::WriteFailed;
}

bool PresenceClient::connect() {
  stream_ = open_socket();
  if (!stream_) return false;
  // A stream whose handshake fails is closed, so stream_ stays empty and the next handle starts
  // over from open_socket.
  if (handshake()) return true;
  close_socket();
  return false;
}

// Only a Discord running as this user may receive the player's activity: with $TMPDIR or /tmp
// as the folder, anyone could have created the socket, and connect_local refuses it.
std::optional<ports::LocalStream> PresenceClient::open_socket() {
  const std::filesystem::path dir = options_.socket_dir();
  for (int index = 0; index <= kMaxSocketIndex; ++index) {
    auto stream = ports::connect_local(dir / ("discord-ipc-" + std::to_string(index)), options_.io_timeout);
    if (stream) return std::move(stream).value();
  }
  return std::nullopt;
}

bool PresenceClient::handshake() {
  if (!write_all(encode_frame(IpcOp::Handshake, handshake_payload(options_.application_id)))) {
    return false;
  }
  std::array<char, 8> header{};
  if (!read_exact(header.data(), header.size())) return false;
  // Bytes 4 to 7 of the header hold the reply length; the op code in bytes 0 to 3 is not checked.
  const std::uint32_t length = get_u32(header.data() + 4);
  if (length > kMaxReplyBytes) return false;
  std::string reply(length, '\0');
  if (!read_exact(reply.data(), reply.size())) return false;
  // Only well-formed UTF-8 JSON counts as an answer; its content is not examined.
  return json::accept(reply);
}

// Every call makes a new deadline, so the timeout limits each single send or receive, not a whole
// exchange.
ports::Deadline PresenceClient::io_deadline() const { return std::chrono::steady_clock::now() + options_.io_timeout; }

// When no stream is open, this returns false without trying to write.
bool PresenceClient::write_all(std::string_view bytes) { return stream_ && stream_->send_all(bytes, io_deadline()); }

bool PresenceClient::read_exact(char* out, std::size_t size) {
  return stream_ && stream_->receive_exact(out, size, io_deadline());
}

void PresenceClient::close_socket() { stream_.reset(); }

}  // namespace pelmoran::discord

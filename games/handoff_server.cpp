#include "games/handoff_server.h"

#include <sodium.h>

#include <system_error>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "ports/local_socket.h"

namespace pelmoran::games {
namespace {

using Clock = std::chrono::steady_clock;

// The bytes up to and including the first line feed, or up to the end of the stream. Nothing
// when the connection fails, runs out of its time, or sends a longer line than allowed.
std::optional<std::string> read_request_line(ports::LocalStream& client, ports::Deadline deadline,
                                             std::size_t max_line) {
  std::string line;
  char buffer[8192];
  for (;;) {
    const auto n = client.receive(buffer, sizeof buffer, deadline);
    if (!n) return std::nullopt;
    if (*n == 0) return line;
    const std::string_view got(buffer, *n);
    const auto lf = got.find('\n');
    line.append(got.substr(0, lf == std::string_view::npos ? got.size() : lf + 1));
    if (line.size() > max_line) return std::nullopt;
    if (lf != std::string_view::npos) return line;
  }
}

// Writes the whole answer, then half-closes and reads what the client still sends for a short
// while, so that unread request bytes do not turn the close into a reset that loses the answer.
void answer(ports::LocalStream& client, std::string_view bytes, ports::Deadline deadline,
            std::chrono::milliseconds drain) {
  if (!client.send_all(bytes, deadline)) return;
  client.finish_sending();
  const auto drain_deadline = Clock::now() + drain;
  std::size_t drained = 0;
  char buffer[4096];
  while (drained < 65536) {
    const auto n = client.receive(buffer, sizeof buffer, drain_deadline);
    if (!n || *n == 0) return;
    drained += *n;
  }
}

bool same_path(std::string_view target, const std::string& path) {
  // The token must not leak through the time a comparison takes.
  return target.size() == path.size() && sodium_memcmp(target.data(), path.data(), path.size()) == 0;
}

void serve_local_handoff(ports::LocalListener listener, std::string path, std::string body, HandoffOptions options) {
  const auto deadline = Clock::now() + options.lifetime;
  while (Clock::now() < deadline) {
    auto client = listener.accept(deadline);
    if (!client) break;  // the deadline, or a failing listener
    const auto connection_deadline = Clock::now() + options.connection_budget;
    const auto line = read_request_line(*client, connection_deadline, options.max_request_line);
    if (!line) continue;
    const auto target = request_target(*line);
    if (!target) continue;
    if (same_path(*target, path)) {
      // Closed before the answer goes out: once the game holds the object, nobody else can connect.
      listener.close();
      answer(*client, ok_answer(body), connection_deadline, options.drain);
      return;
    }
    answer(*client, kNotFoundAnswer, connection_deadline, options.drain);
  }
}

// Decodes one UTF-8 sequence at `i`; false when the bytes there are not valid UTF-8.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t extra = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c < 0x80) {
    cp = c;
    ++i;
    return true;
  } else if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return false;
  }
  if (i + extra >= s.size()) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char cc = byte(i + k);
    if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) return false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += extra + 1;
  return true;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string draw_token() {
  if (sodium_init() < 0) fatal_stop("random source");
  std::string token;
  token.reserve(kTokenLength);
  while (token.size() < kTokenLength) {
    const std::uint32_t value = randombytes_random();
    if (value > 0xF7FFFFFFu) continue;  // keeps the 62 characters equally likely
    token.push_back(kTokenAlphabet[value >> 26]);
  }
  return token;
}

std::string ok_answer(std::string_view body) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::optional<std::string_view> request_target(std::string_view line) {
  std::size_t piece = 0;
  std::size_t start = 0;
  bool in_piece = false;
  std::optional<std::string_view> second;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t at = i;
    char32_t cp = 0;
    if (!next_code_point(line, i, cp)) return std::nullopt;
    const bool space = is_white_space(cp);
    if (!space && !in_piece) {
      in_piece = true;
      start = at;
    } else if (space && in_piece) {
      in_piece = false;
      if (++piece == 2) second = line.substr(start, at - start);
    }
  }
  if (in_piece && ++piece == 2) second = line.substr(start);
  return second.value_or(std::string_view{});
}

Result<std::string> start_handoff_server(const nlohmann::json& body, const HandoffOptions& options) {
  auto listener = ports::LocalListener::listen_loopback();
  if (!listener) return err(std::move(listener).error());
  const unsigned port = listener->port();

  std::string token = draw_token();
  std::string path = "/" + token;
  std::string text;
  try {
    text = body.dump();
  } catch (const nlohmann::json::exception&) {
    fatal_stop("serializable");
  }
  try {
    std::thread(serve_local_handoff, std::move(listener).value(), std::move(path), std::move(text), options).detach();
  } catch (const std::system_error&) {
    fatal_stop("failed to spawn thread");
  }
  return "127.0.0.1:" + std::to_string(port) + "/" + token;
}

}  // namespace pelmoran::games

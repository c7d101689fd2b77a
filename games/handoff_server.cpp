#include "games/handoff_server.h"

#include <sodium.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "ports/local_socket.h"
#include "ports/sodium.h"

namespace pelmoran::games {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxDrain = 65536;

// Writes the whole answer, then half-closes and reads what the client still sends for a short
// while, so that unread request bytes do not turn the close into a reset that loses the answer.
// Only the 200 is written this way: the endpoint ends with it, so its waits hold up nobody.
void answer(ports::LocalStream& client, std::string_view bytes, ports::Deadline deadline,
            std::chrono::milliseconds drain) {
  if (!client.send_all(bytes, deadline)) return;
  client.finish_sending();
  const auto drain_deadline = Clock::now() + drain;
  std::size_t drained = 0;
  char buffer[4096];
  while (drained < kMaxDrain) {
    const auto n = client.receive(buffer, sizeof buffer, drain_deadline);
    if (!n || *n == 0) return;
    drained += *n;
  }
}

bool same_path(std::string_view target, const std::string& path) {
  // The token must not leak through the time a comparison takes.
  return target.size() == path.size() && sodium_memcmp(target.data(), path.data(), path.size()) == 0;
}

// One accepted connection, served without holding up the others.
struct Connection {
  Connection(ports::LocalStream accepted, Clock::time_point last_moment)
      : stream(std::move(accepted)), deadline(last_moment) {}

  ports::LocalStream stream;
  Clock::time_point deadline;  // the connection's whole budget
  std::string line;            // the request line read so far
  bool answered = false;       // the 404 went out; what the client still sends is read and dropped
  std::size_t drained = 0;
};

enum class Step { kKeep, kClose, kMatched };

// The endpoint's one thread: every connection is read as its bytes arrive, each within its own
// budget, so clients holding connections open cannot delay the game's fetch.
class HandoffLoop {
 public:
  HandoffLoop(ports::LocalListener listener, std::string path, std::string body, HandoffOptions options)
      : listener_(std::move(listener)), path_(std::move(path)), body_(std::move(body)), options_(options) {}

  void run() {
    const auto life_end = Clock::now() + options_.lifetime;
    // A connection that began within the life is still served to its end.
    while (listening_ || !connections_.empty()) {
      if (listening_ && Clock::now() >= life_end) stop_listening();
      if (serve_round(life_end)) return;
      const auto now = Clock::now();
      std::erase_if(connections_, [now](const Connection& c) { return now >= c.deadline; });
    }
  }

 private:
  // One wait over the listener and every connection; true once the 200 was served.
  bool serve_round(Clock::time_point life_end) {
    auto wake = listening_ ? life_end : Clock::time_point::max();
    std::vector<const ports::LocalStream*> streams;
    streams.reserve(connections_.size());
    for (const auto& c : connections_) {
      streams.push_back(&c.stream);
      wake = std::min(wake, c.deadline);
    }
    const auto ready = ports::wait_readable(listening_ ? &listener_ : nullptr, streams, wake);

    std::vector<Connection> kept;
    kept.reserve(connections_.size());
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      const Step step = ready.streams[i] ? advance(connections_[i]) : Step::kKeep;
      if (step == Step::kMatched) {
        serve_match(std::move(connections_[i]));
        return true;
      }
      if (step == Step::kKeep) kept.push_back(std::move(connections_[i]));
    }
    connections_ = std::move(kept);
    if (ready.listener) accept_pending();
    return false;
  }

  void accept_pending() {
    // At most a bound's worth per round, so that a flood of connections cannot keep the loop
    // from reading the ones it holds.
    for (std::size_t taken = 0; taken < options_.max_connections; ++taken) {
      auto client = listener_.accept(Clock::now());
      if (!client) {
        // The wait saw a connection pending, so nothing at all means the listener failed.
        if (taken == 0) stop_listening();
        return;
      }
      // At the bound the oldest connection makes room, unanswered: however many connections
      // others hold open, a new one is read at once.
      if (connections_.size() >= options_.max_connections) connections_.erase(connections_.begin());
      connections_.emplace_back(std::move(*client), Clock::now() + options_.connection_budget);
    }
  }

  // The connection can be read without waiting.
  Step advance(Connection& c) {
    char buffer[8192];
    const auto n = c.stream.receive(buffer, sizeof buffer, Clock::now());
    if (!n) return Step::kClose;
    if (c.answered) {
      c.drained += *n;
      return *n == 0 || c.drained >= kMaxDrain ? Step::kClose : Step::kKeep;
    }
    if (*n > 0) {
      const std::string_view got(buffer, *n);
      const auto lf = got.find('\n');
      c.line.append(got.substr(0, lf == std::string_view::npos ? got.size() : lf + 1));
      if (c.line.size() > options_.max_request_line) return Step::kClose;
      if (lf == std::string_view::npos) return Step::kKeep;
    }
    // A whole line, or the end of the stream.
    const auto target = request_target(c.line);
    if (!target) return Step::kClose;
    if (same_path(*target, path_)) return Step::kMatched;
    // 64 bytes always fit a fresh connection's send buffer: writing them never waits.
    if (!c.stream.send_all(kNotFoundAnswer, Clock::now())) return Step::kClose;
    c.stream.finish_sending();
    c.answered = true;
    c.deadline = std::min(c.deadline, Clock::now() + options_.drain);
    return Step::kKeep;
  }

  // Closed before the answer goes out: once the game holds the object, nobody else can connect.
  void serve_match(Connection winner) {
    stop_listening();
    connections_.clear();
    answer(winner.stream, ok_answer(body_), winner.deadline, options_.drain);
  }

  void stop_listening() {
    listener_.close();
    listening_ = false;
  }

  ports::LocalListener listener_;
  bool listening_ = true;
  const std::string path_;
  const std::string body_;
  const HandoffOptions options_;
  std::vector<Connection> connections_;  // in the order they were accepted
};

void serve_local_handoff(ports::LocalListener listener, std::string path, std::string body, HandoffOptions options) {
  HandoffLoop(std::move(listener), std::move(path), std::move(body), options).run();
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
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string draw_token() {
  ports::sodium_ready();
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

#pragma once
// The one-shot loopback endpoint that hands a launched game its launch object: it listens on
// 127.0.0.1 at a port the system picks, answers only "/" + a fresh random token, serves the body
// once and closes. Connections are served side by side on the endpoint's one thread, so clients
// that hold connections open cannot delay the game's fetch. The address (and with it the token)
// is a secret: it is never logged.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::games {

struct HandoffOptions {
  std::chrono::milliseconds lifetime{120'000};         // the endpoint closes after this at the latest
  std::chrono::milliseconds connection_budget{5'000};  // all the time one connection may take
  std::chrono::milliseconds drain{500};                // reading what the client still sends, after the answer
  std::size_t max_request_line = 8192;                 // a longer request line is dropped unanswered
  std::size_t max_connections = 64;                    // served side by side; the oldest makes room
};

inline constexpr std::string_view kTokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kTokenLength = 40;

// The exact 404 answer (64 bytes).
inline constexpr std::string_view kNotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// 40 characters of the alphabet, each drawn uniformly from the system's CSPRNG.
std::string draw_token();

// The 200 answer for a body: head lines, then the body.
std::string ok_answer(std::string_view body);

// The second white-space separated piece of a request line (Unicode white space), or "" when
// there is none; nothing when the line is not valid UTF-8.
std::optional<std::string_view> request_target(std::string_view line);

// Binds, picks the token and starts the endpoint's thread. Returns "127.0.0.1:{port}/{token}".
Result<std::string> start_handoff_server(const nlohmann::json& body, const HandoffOptions& options = {});

}  // namespace pelmoran::games

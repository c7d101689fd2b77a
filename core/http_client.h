#pragma once
// The one HTTP client of the program, on libcurl: fixed user agent, 15 s to connect, a read
// watchdog (60 s for the response headers from the request's start, then 60 s between body
// pieces, no limit on the whole transfer unless a request sets one), at most 10 redirects, http
// and https only (or https alone), TLS always verified, no content coding, HTTP/1.1. A request
// whose guarding options (those above, the proxy rule, the callbacks) libcurl does not take fails
// before anything is sent. Safe to share between threads: every request borrows an easy handle
// from a pool, so live connections are kept (90 s idle) and reused. The engine and the SDK runtime
// share one client; the self-updater has its own, HTTPS only, and in development builds a direct
// one for the local platform on loopback.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace pelmoran::core {

struct HttpClientConfig {
  std::string user_agent{};
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{60'000};
  long max_redirects = 10;
  std::chrono::seconds idle_keep{90};
  std::size_t receive_buffer = 512 * 1024;         // largest body piece handed to a receiver
  bool https_only = false;                         // refuse anything but https, redirects included
  bool direct = false;                             // never through a proxy named by the environment
  std::optional<std::filesystem::path> ca_file{};  // tests only: trust this CA file, not the system's
  // Tests only: asked before each option a request sets, with libcurl's option number; a non-zero
  // answer (a CURLcode) stands for libcurl refusing that option, which is then not set.
  std::function<int(int option)> option_seam{};
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;  // names in lower case

// Receives one response as it arrives.
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // The final response (after redirects): its status and header fields, before any of its body.
  // Returning false ends the transfer here; get() then reports it as stopped.
  virtual bool on_response(long status, const HttpHeaders& headers) = 0;
  // One non-empty piece of the body. Returning false ends the transfer (stopped).
  virtual bool on_body(std::span<const char> piece) = 0;
};

struct HttpFailure {
  std::string message;    // the client's description; never carries the request's query
  bool response_started;  // the final response's headers had arrived (a body read failed)
  // The address, or one a redirect led to, has a scheme this client does not speak (plain http
  // or file: for an HTTPS-only client).
  bool scheme_refused = false;
};

enum class HttpEnd { Complete, Stopped };

class HttpClient {
 public:
  // Fails when the configuration cannot be used (a user agent with a control character).
  static Result<std::shared_ptr<HttpClient>> create(HttpClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientConfig& config() const { return config_; }

  // GET `url`, with "Range: bytes={range_from}-" when given. The receiver sees the final
  // response and its body; a failure before on_response has response_started false. A request
  // with `whole_timeout` fails once that much time has passed, however the data flows.
  Result<HttpEnd, HttpFailure> get(const std::string& url, std::optional<std::uint64_t> range_from,
                                   HttpReceiver& receiver,
                                   std::optional<std::chrono::milliseconds> whole_timeout = std::nullopt);

  struct Pool;

 private:
  explicit HttpClient(HttpClientConfig config);
  HttpClientConfig config_;
  std::unique_ptr<Pool> pool_;
};

// The client of the running program ("PelmoranLauncher/1.0.0"); a configuration that cannot be
// used is a failed invariant: "http client: {error}".
std::shared_ptr<HttpClient> build_http_client(std::string_view user_agent);

// "HTTP 404 Not Found"; "HTTP 599 <unknown status code>" for a code without a reason phrase.
std::string http_status_text(long status);

// The address without its query and fragment, for anything that describes a request.
std::string redact_url(std::string_view url);

// The Content-Length field as a number; nothing when it is missing or not plain digits.
std::optional<std::uint64_t> content_length(const HttpHeaders& headers);

}  // namespace pelmoran::core

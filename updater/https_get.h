#pragma once
// One GET over HTTPS with libcurl, for the updater only: https for the request and every redirect,
// TLS always verified, no content coding. Messages never carry the address's query.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelmoran::updater {

struct HttpsOptions {
  std::string user_agent;
  // Tests only: trust this CA file instead of the system's store.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{15'000};
  std::optional<std::chrono::milliseconds> total_timeout;  // none: no limit on the whole transfer
  std::chrono::seconds stall_timeout{60};                  // no byte for this long ends the transfer
  long max_redirects = 5;
};

class HttpsReceiver {
 public:
  virtual ~HttpsReceiver() = default;
  // The final response, before its body. Returning false ends the transfer (stopped).
  virtual bool on_response(long status, std::optional<std::uint64_t> content_length) = 0;
  // One non-empty piece of the body. Returning false ends the transfer (stopped).
  virtual bool on_body(std::string_view piece) = 0;
};

enum class HttpsEnd { Complete, Stopped };

// Refuses anything but an https:// address before connecting.
Result<HttpsEnd, std::string> https_get(const std::string& url, const HttpsOptions& options,
                                              HttpsReceiver& receiver);

}  // namespace pelmoran::updater

/*
 * Runs one GET through a libcurl easy handle and streams the answer into an HttpsReceiver.
 * curl_easy_perform calls on_write for each body chunk. The Transfer record is the callback's user
 * pointer and carries the receiver, whether on_response has run, and whether the receiver asked to
 * stop. start delivers the status and length once, before the first body piece or after a success
 * without a body.
 */
#include "updater/https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "updater/endpoint.h"

namespace pelmoran::updater {
namespace {


// The static local's initializer runs once per process and thread-safely, so curl_global_init is
// never repeated.
void global_init_once() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct Transfer {
  CURL* handle = nullptr;
  HttpsReceiver* receiver = nullptr;
  bool started = false;
  bool stopped = false;
};

// After the first call it only reports whether the transfer was stopped.
bool start(Transfer& t) {
  if (t.started) return true;
  t.started = true;
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  // libcurl gives -1 when the length is unknown, which becomes nullopt.
  if (length >= 0) total = static_cast<std::uint64_t>(length);
  if (!t.receiver->on_response(status, total)) t.stopped = true;
  return !t.stopped;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Returning a count other than n makes libcurl abort with a write error; `stopped` tells
  // https_get that this abort was asked for.
  if (!start(t)) return 0;
  if (n > 0 && !t.receiver->on_body(std::string_view(data, n))) {
    t.stopped = true;
    return 0;
  }
  return n;
}

// Drops the address's query wherever a library message repeats it.
std::string scrub(std::string message, std::string_view url) {
  // With no query, or an empty one after a trailing '?', the message is returned untouched.
  const auto q = url.find('?');
  if (q == std::string_view::npos || q + 1 >= url.size()) return message;
  const std::string query(url.substr(q + 1));
  for (auto at = message.find(query); at != std::string::npos; at = message.find(query, at)) {
    message.erase(at, query.size());
  }
  return message;
}

}  // namespace

Result<HttpsEnd, std::string> https_get(const std::string& url, const HttpsOptions& options,
                                              HttpsReceiver& receiver) {
  if (!is_https_url(url)) return err(std::string("the address is not HTTPS"));
  global_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return err(std::string("out of memory"));
  CURL* h = handle.get();

  Transfer t;
  t.handle = h;
  t.receiver = &receiver;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   options.total_timeout ? static_cast<long>(std::max<std::int64_t>(1, options.total_timeout->count()))
                                         : 0L);
  // Together with LOW_SPEED_TIME: less than 1 byte per second for stall_timeout seconds aborts the
  // transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(h);
  // Checked before rc, because a stop asked by the receiver makes curl_easy_perform report an
  // error that is not a failure.
  if (t.stopped) return HttpsEnd::Stopped;
  if (rc == CURLE_OK) {
    // A response without a body never reached the write callback.
    if (!start(t)) return HttpsEnd::Stopped;
    return HttpsEnd::Complete;
  }
  // The error buffer may hold a more detailed text than curl_easy_strerror; either may repeat the
  // address, hence the scrub.
  std::string message = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  return err(scrub(std::move(message), url));
}

}  // namespace pelmoran::updater

#include "core/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/fatal.h"
#include "core/curl_calls.h"

namespace pelmoran::core {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up, once; whether it worked, for every client made after it.
bool global_init_once() {
  static const bool done = curl::global_init() == CURLE_OK;
  return done;
}

// A header value may hold tabs and visible text, never other control characters.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Drops every occurrence of the request's query from a library message.
std::string scrub(std::string message, std::string_view url) {
  const auto q = url.find('?');
  if (q == std::string_view::npos || q + 1 >= url.size()) return message;
  const std::string query(url.substr(q + 1));
  for (auto at = message.find(query); at != std::string::npos; at = message.find(query, at)) {
    message.erase(at, query.size());
  }
  return message;
}

// State of one transfer, reached from libcurl's callbacks.
struct Transfer {
  HttpReceiver* receiver = nullptr;
  CURL* handle = nullptr;
  std::chrono::milliseconds read_timeout{};
  Clock::time_point deadline{};

  // The header block being read.
  long block_status = 0;
  bool block_has_location = false;
  HttpHeaders block_headers;

  bool response_started = false;
  bool stopped = false;    // the receiver ended the transfer
  bool timed_out = false;  // the read watchdog ended it
  bool no_status = false;  // libcurl could not say the response's status
};

constexpr const char* kNoStatus = "libcurl gave no status for the response";

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.response_started) return length;  // trailer fields carry no data for us
  std::string_view line(data, length);

  if (line.rfind("HTTP/", 0) == 0) {
    t.block_status = 0;
    t.block_has_location = false;
    t.block_headers.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        code = code * 10 + (line[i] - '0');
        if (code > 999) break;
      }
      t.block_status = code;
    }
    return length;
  }
  if (trim(line).empty()) {
    const long status = t.block_status;
    if (status >= 100 && status < 200) return length;
    if (is_followed_redirect(status) && t.block_has_location) return length;  // libcurl goes on
    t.response_started = true;
    t.deadline = Clock::now() + t.read_timeout;
    if (!t.receiver->on_response(status, t.block_headers)) {
      t.stopped = true;
      return 0;
    }
    t.deadline = Clock::now() + t.read_timeout;
    return length;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = lower(trim(line.substr(0, colon)));
    if (name == "location") t.block_has_location = true;
    t.block_headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length == 0) return 0;
  if (!t.response_started) {
    // A body without a header block we recognised; take libcurl's reading of the status.
    const std::optional<long> status = curl::response_code(t.handle);
    if (!status) {
      t.no_status = true;
      return 0;
    }
    t.response_started = true;
    if (!t.receiver->on_response(*status, t.block_headers)) {
      t.stopped = true;
      return 0;
    }
  }
  if (!t.receiver->on_body(std::span<const char>(data, length))) {
    t.stopped = true;
    return 0;
  }
  // Time spent in the receiver (writing, a rate-limit wait) is not time without data.
  t.deadline = Clock::now() + t.read_timeout;
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (Clock::now() > t.deadline) {
    t.timed_out = true;
    return 1;
  }
  return 0;
}

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
void share_unlock(CURL*, curl_lock_data data, void* user);

}  // namespace

struct HttpClient::Pool {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex mutex;
  std::vector<CURL*> idle;

  static constexpr size_t kMaxIdle = 32;

  CURL* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  // A parked handle points into no caller's frame: its options go back to the defaults.
  void give_back(CURL* h) {
    curl_easy_reset(h);
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }
  ~Pool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share != nullptr) curl_share_cleanup(share);
  }
};

namespace {
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Pool*>(user)->share_locks[static_cast<size_t>(data)].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Pool*>(user)->share_locks[static_cast<size_t>(data)].unlock();
}
}  // namespace

HttpClient::HttpClient(HttpClientConfig config) : config_(std::move(config)), pool_(std::make_unique<Pool>()) {
  // Name lookups and TLS sessions are shared; each pooled handle keeps its own live connections.
  // Shared only under its locks: handles on other threads use it at once. Without a share, or
  // with either kind of data unshared, each handle keeps its own.
  CURLSH* share = curl_share_init();
  if (share == nullptr) return;
  if (curl::set_share_option(share, CURLSHOPT_LOCKFUNC, share_lock) != CURLSHE_OK ||
      curl::set_share_option(share, CURLSHOPT_UNLOCKFUNC, share_unlock) != CURLSHE_OK ||
      curl::set_share_option(share, CURLSHOPT_USERDATA, pool_.get()) != CURLSHE_OK) {
    curl_share_cleanup(share);
    return;
  }
  // A kind libcurl refuses to share each handle keeps on its own; a share of neither is no share.
  const bool names = curl::set_share_option(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  const bool sessions = curl::set_share_option(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!names && !sessions) {
    curl_share_cleanup(share);
    return;
  }
  pool_->share = share;
}

HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientConfig config) {
  if (!valid_header_value(config.user_agent)) return err(std::string("failed to parse header value"));
  if (!global_init_once()) return err(std::string("libcurl could not be set up"));
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(config)));
}

namespace {
// The options of one request on a handle from the pool. require() sets an option whose absence
// would weaken a guard (protocols, TLS verification, proxy, limits, what the callbacks see): a
// libcurl that refuses one (older, or built without it) would silently allow what it forbids, so
// the first refusal fails the request before it is sent. prefer() sets one that only tunes the
// transfer. Both go through the configuration's seam when a test gives one.
class RequestOptions {
 public:
  RequestOptions(CURL* handle, const std::function<int(int)>& seam) : handle_(handle), seam_(seam) {}

  template <typename Value>
  void require(CURLoption option, Value value) {
    if (refused_) return;
    if (const CURLcode rc = set(option, value); rc != CURLE_OK) {
      const curl_easyoption* known = curl_easy_option_by_id(option);
      const std::string name = known != nullptr ? known->name : "#" + std::to_string(static_cast<int>(option));
      refused_ = "libcurl refused the option " + name + " (" + curl_easy_strerror(rc) + "), the request was not sent";
    }
  }
  // A refused tuning option leaves libcurl's default; the request goes on.
  template <typename Value>
  void prefer(CURLoption option, Value value) {
    if (set(option, value) != CURLE_OK) return;
  }
  // The first refusal of a required option.
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  template <typename Value>
  [[nodiscard]] CURLcode set(CURLoption option, Value value) {
    if (seam_) {
      if (const int rc = seam_(static_cast<int>(option)); rc != 0) return static_cast<CURLcode>(rc);
    }
    return curl::set_option(handle_, option, value);
  }

  CURL* handle_;
  const std::function<int(int)>& seam_;
  std::optional<std::string> refused_;
};

// Every option of one request; the handle comes from the pool, reset. The error names the first
// guarding option libcurl refused.
Result<void> set_request_options(CURL* h, const HttpClientConfig& config, CURLSH* share, const std::string& url,
                                 curl_slist* headers, std::optional<std::chrono::milliseconds> whole_timeout,
                                 char* errbuf, Transfer& t) {
  RequestOptions o(h, config.option_seam);
  o.require(CURLOPT_URL, url.c_str());
  o.require(CURLOPT_HTTPGET, 1L);
  o.require(CURLOPT_USERAGENT, config.user_agent.c_str());
  o.require(CURLOPT_HTTPHEADER, headers);
  const char* protocols = config.https_only ? "https" : "http,https";
  o.require(CURLOPT_PROTOCOLS_STR, protocols);
  o.require(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  o.require(CURLOPT_FOLLOWLOCATION, 1L);
  o.require(CURLOPT_MAXREDIRS, config.max_redirects);
  o.require(CURLOPT_NOPROXY, config.direct ? "*" : nullptr);
  o.require(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  o.require(CURLOPT_TIMEOUT_MS,
            whole_timeout ? static_cast<long>(std::max<std::int64_t>(1, whole_timeout->count())) : 0L);
  o.require(CURLOPT_SSL_VERIFYPEER, 1L);
  o.require(CURLOPT_SSL_VERIFYHOST, 2L);
  if (config.ca_file) o.require(CURLOPT_CAINFO, config.ca_file->c_str());
  o.require(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Else a proxy's own answer to CONNECT would reach the header callback as the response.
  o.require(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Else libcurl's time limits on name lookups raise signals in a threaded program.
  o.require(CURLOPT_NOSIGNAL, 1L);
  o.require(CURLOPT_HEADERFUNCTION, on_header);
  o.require(CURLOPT_HEADERDATA, &t);
  o.require(CURLOPT_WRITEFUNCTION, on_write);
  o.require(CURLOPT_WRITEDATA, &t);
  o.require(CURLOPT_XFERINFOFUNCTION, on_progress);  // the read watchdog
  o.require(CURLOPT_XFERINFODATA, &t);
  o.require(CURLOPT_NOPROGRESS, 0L);
  o.prefer(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  o.prefer(CURLOPT_MAXAGE_CONN, static_cast<long>(config.idle_keep.count()));
  o.prefer(CURLOPT_BUFFERSIZE, static_cast<long>(config.receive_buffer));
  if (share != nullptr) o.prefer(CURLOPT_SHARE, share);
  o.prefer(CURLOPT_ERRORBUFFER, errbuf);
  if (o.refused()) return err(*o.refused());
  return {};
}
}  // namespace

Result<HttpEnd, HttpFailure> HttpClient::get(const std::string& url, std::optional<std::uint64_t> range_from,
                                             HttpReceiver& receiver,
                                             std::optional<std::chrono::milliseconds> whole_timeout) {
  CURL* h = pool_->take();
  if (h == nullptr) return err(HttpFailure{"out of memory", false});
  curl_easy_reset(h);

  Transfer t;
  t.receiver = &receiver;
  t.handle = h;
  t.read_timeout = config_.read_timeout;
  t.deadline = Clock::now() + config_.read_timeout;

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  if (range_from) headers = curl_slist_append(headers, ("Range: bytes=" + std::to_string(*range_from) + "-").c_str());

  if (auto set = set_request_options(h, config_, pool_->share, url, headers, whole_timeout, errbuf, t); !set) {
    curl_slist_free_all(headers);
    pool_->give_back(h);
    return err(HttpFailure{set.error().text(), false});
  }

  const CURLcode rc = curl::perform(h);
  // The handle names the freed list until the pool resets it; nothing reads it before then.
  curl_slist_free_all(headers);

  if (t.stopped) {
    pool_->give_back(h);
    return HttpEnd::Stopped;
  }
  if (rc == CURLE_OK && !t.response_started) {
    // An empty body after a header block we did not recognise as final.
    const std::optional<long> status = curl::response_code(h);
    if (!status) {
      pool_->give_back(h);
      return err(HttpFailure{kNoStatus, false});
    }
    t.response_started = true;
    if (!receiver.on_response(*status, t.block_headers)) {
      pool_->give_back(h);
      return HttpEnd::Stopped;
    }
  }
  pool_->give_back(h);
  if (rc == CURLE_OK) return HttpEnd::Complete;

  std::string message;
  if (t.no_status) {
    message = kNoStatus;
  } else if (t.timed_out) {
    message = t.response_started ? "operation timed out: no data received" : "operation timed out: no response";
  } else if (errbuf[0] != '\0') {
    message = errbuf;
  } else {
    message = curl_easy_strerror(rc);
  }
  return err(HttpFailure{scrub(std::move(message), url), t.response_started, rc == CURLE_UNSUPPORTED_PROTOCOL});
}

std::shared_ptr<HttpClient> build_http_client(std::string_view user_agent) {
  auto client = HttpClient::create(HttpClientConfig{.user_agent = std::string(user_agent)});
  if (!client) fatal_stop("http client: " + client.error().text());
  return std::move(client).value();
}

std::optional<std::uint64_t> content_length(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size()) return length;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string redact_url(std::string_view url) {
  const auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

std::string http_status_text(long status) {
  const char* phrase = nullptr;
  switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 102: phrase = "Processing"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 208: phrase = "Already Reported"; break;
    case 226: phrase = "IM Used"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Payload Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 418: phrase = "I'm a teapot"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Entity"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 506: phrase = "Variant Also Negotiates"; break;
    case 507: phrase = "Insufficient Storage"; break;
    case 508: phrase = "Loop Detected"; break;
    case 510: phrase = "Not Extended"; break;
    case 511: phrase = "Network Authentication Required"; break;
    default: break;
  }
  return "HTTP " + std::to_string(status) + " " + (phrase != nullptr ? phrase : "<unknown status code>");
}

}  // namespace pelmoran::core

/*
 * Decides whether an address may be fetched: https always, and plain http only for a literal
 * loopback host when the caller allows it. The URL is parsed with libcurl's URL API, and any parse
 * failure, missing scheme or empty host gives false. Two helpers adjust an HTTP client config to
 * match: one requires https, and the other prepares a loopback client.
 */
#include "updater/allowed_addresses.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <string_view>

namespace pelmoran::updater {
namespace {

// A literal address of this machine: 127.0.0.0/8 or ::1 (in brackets, as an address's host).
bool is_loopback_address(std::string_view host) {
  // Brackets mark an IPv6 literal; a host such as "localhost" is neither form and is not loopback.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr v6{};
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  const std::string text(host);
  // ntohl puts the address in host order, so the top 8 bits are the first octet.
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

bool is_allowed_address(const std::string& url, PlainHttp plain) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool ok = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme != nullptr && host != nullptr &&
        host[0] != '\0') {
      const std::string_view s(scheme);
      // Any scheme other than https or http, such as ftp, is refused.
      ok = s == "https" || (s == "http" && plain == PlainHttp::Loopback && is_loopback_address(host));
    }
    // The scheme and host strings are freed whether or not the checks passed.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return ok;
}

core::HttpClientConfig with_allowed_schemes(core::HttpClientConfig config) {
  config.https_only = true;
  return config;
}

core::HttpClientConfig for_loopback(core::HttpClientConfig config) {
  config.https_only = false;
  config.direct = true;
  // This loopback config follows no redirects.
  config.max_redirects = 0;
  return config;
}

}  // namespace pelmoran::updater

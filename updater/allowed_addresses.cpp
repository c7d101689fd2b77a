#include "updater/allowed_addresses.h"

#include <curl/curl.h>

#include <string_view>

namespace pelmoran::updater {

bool is_allowed_address(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool ok = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    ok = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme != nullptr &&
         std::string_view(scheme) == "https" && host != nullptr && host[0] != '\0';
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

}  // namespace pelmoran::updater

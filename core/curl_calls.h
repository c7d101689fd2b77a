#pragma once
// libcurl's calls that say whether they worked, each behind a function whose result the compiler
// holds to be looked at: a refused option or a status libcurl could not give would otherwise pass
// unseen. The program makes these calls only here (os_use_in_its_place refuses them elsewhere), and
// a file that includes this one cannot name libcurl's own any more.
#include <curl/curl.h>

#include <optional>

namespace pelmoran::core::curl {

[[nodiscard]] inline CURLcode global_init() { return curl_global_init(CURL_GLOBAL_DEFAULT); }

template <typename Value>
[[nodiscard]] CURLcode set_option(CURL* handle, CURLoption option, Value value) {
  return curl_easy_setopt(handle, option, value);
}

template <typename Value>
[[nodiscard]] CURLSHcode set_share_option(CURLSH* share, CURLSHoption option, Value value) {
  return curl_share_setopt(share, option, value);
}

[[nodiscard]] inline CURLcode perform(CURL* handle) { return curl_easy_perform(handle); }

// The status of the last response, or nothing when libcurl cannot give one.
[[nodiscard]] inline std::optional<long> response_code(CURL* handle) {
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return std::nullopt;
  return status;
}

}  // namespace pelmoran::core::curl

// From here on a bare call of these, a cast to void or std::ignore around it included, stops the
// build. curl.h defines them as macros that count their arguments; the macros go first.
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_share_setopt
#pragma GCC poison curl_easy_setopt curl_easy_getinfo curl_share_setopt curl_easy_perform curl_global_init

#pragma once
// Which addresses the updater fetches, decided here and nowhere else: the endpoints, the package
// address an endpoint offers, and every redirect (through the client's protocol list). That is
// HTTPS; a development build also asks the local platform, over plain http on a loopback address.
#include <string>

#include "core/http_client.h"

namespace pelmoran::updater {

enum class PlainHttp { Refused, Loopback };

// An absolute address with a host, in a scheme the updater speaks: https, and with
// PlainHttp::Loopback also http to a literal loopback address (127.0.0.0/8, [::1]). A name such as
// "localhost" is not one: what it resolves to is not ours to decide.
bool is_allowed_address(const std::string& url, PlainHttp plain = PlainHttp::Refused);

// `config` with its protocols, redirects included, limited to https.
core::HttpClientConfig with_allowed_schemes(core::HttpClientConfig config);

// `config` for the plain http road to the local platform: straight to the address, never through a
// proxy, and no redirect followed.
core::HttpClientConfig for_loopback(core::HttpClientConfig config);

}  // namespace pelmoran::updater

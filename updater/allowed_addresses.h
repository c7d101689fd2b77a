#pragma once
// Which addresses the updater fetches, decided here and nowhere else: the endpoints, the package
// address an endpoint offers, and every redirect (through the client's protocol list). Today
// that is HTTPS alone.
#include <string>

#include "core/http_client.h"

namespace pelmoran::updater {

// An absolute address with a host, in a scheme the updater speaks.
bool is_allowed_address(const std::string& url);

// `config` with its protocols, redirects included, limited to the same schemes.
core::HttpClientConfig with_allowed_schemes(core::HttpClientConfig config);

}  // namespace pelmoran::updater

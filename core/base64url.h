#pragma once
// Strict base64url text (RFC 4648 section 5) as keys and signatures are written.
#include <optional>
#include <string>
#include <string_view>

namespace pelmoran::core {

// Trailing "=" are dropped; then only the URL-safe alphabet without padding is accepted: no
// "+", "/", whitespace or inner "=", no length of the form 4n+1, and the unused low bits of the
// last character must be zero.
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace pelmoran::core

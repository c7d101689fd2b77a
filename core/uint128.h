#pragma once
// Unsigned 128-bit numbers as plain decimal text. The JSON library stops at 64 bits, and the
// install state records last-write times as 128-bit values.
#include <optional>
#include <string>
#include <string_view>

namespace pelmoran::core {

using Uint128 = unsigned __int128;

// Plain decimal digits (no sign, no leading zero unless the number is 0) -> value; nullopt for
// anything else or a value above 2^128 - 1.
std::optional<Uint128> parse_uint128(std::string_view digits);

std::string uint128_to_string(Uint128 value);

}  // namespace pelmoran::core

#pragma once
// Appending JSON text to one buffer, for the records written in large numbers (the install state,
// the signed bytes of a manifest).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/uint128.h"

namespace pelmoran::core {

// A quoted JSON string with only the escapes JSON requires: \" and \\, \b \t \n \f \r, \u00xx
// (lower-case) for other bytes below 0x20; everything else, 0x7F and non-ASCII included, as its
// UTF-8 bytes. Text that is not valid UTF-8 cannot be written: a fatal "serializable" stop, as
// every text of a record came from JSON.
void append_json_string(std::string& out, std::string_view text);

// Plain decimal digits.
void append_decimal(std::string& out, std::uint64_t value);
void append_decimal(std::string& out, Uint128 value);

}  // namespace pelmoran::core

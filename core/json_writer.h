#pragma once
// Appending JSON text to one buffer, for the records written in large numbers (the install state,
// the signed bytes of a manifest). Strings go through base's one writer.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_string.h"  // append_json_string
#include "core/uint128.h"

namespace pelmoran::core {

// Plain decimal digits.
void append_decimal(std::string& out, std::uint64_t value);
void append_decimal(std::string& out, Uint128 value);

}  // namespace pelmoran::core

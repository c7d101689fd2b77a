/*
 * Appends unsigned integers as plain decimal digits, and sends 128-bit values that fit in 64 bits
 * down the 64-bit path.
 */
#include "core/json_writer.h"

#include <charconv>
#include <limits>

namespace pelmoran::core {

void append_decimal(std::string& out, std::uint64_t value) {
  // Twenty characters hold the largest 64-bit value, so to_chars always has room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_decimal(std::string& out, Uint128 value) {
  if (value <= std::numeric_limits<std::uint64_t>::max()) {
    append_decimal(out, static_cast<std::uint64_t>(value));
  } else {
    out += uint128_to_string(value);  // beyond what the JSON library writes
  }
}

}  // namespace pelmoran::core

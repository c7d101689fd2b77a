/*
 * Converts between unsigned 128-bit values and plain decimal text; parsing rejects empty input,
 * signs, leading zeros, non-digits and values that overflow.
 */
#include "core/uint128.h"

#include <algorithm>

namespace pelmoran::core {

std::optional<Uint128> parse_uint128(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  constexpr Uint128 kMax = ~Uint128{0};
  Uint128 value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // The check runs before multiplying: value * 10 + d fits exactly when value <= (kMax - d) /
    // 10, so no step can wrap.
    if (value > (kMax - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::string uint128_to_string(Uint128 value) {
  std::string out;
  do {
    out.push_back(static_cast<char>('0' + static_cast<unsigned>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace pelmoran::core

/*
 * Writes each byte as two lower-case hex digits, high nibble first.
 */
#include "base/hex.h"

namespace pelmoran {

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // For example, 0xAB gives 'a' from the high nibble and then 'b'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace pelmoran

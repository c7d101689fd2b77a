#include "base/json_string.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/hex.h"
#include "base/utf8.h"

namespace pelmoran {
namespace {

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default: out += "\\u00"; out += to_hex({&c, 1});
  }
}

bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The high bit of each byte of `x` that is zero.
constexpr std::uint64_t zero_bytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  return (x - kOnes) & ~x & (kOnes * 0x80);
}

}  // namespace

std::size_t plain_json_run(std::string_view text) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t x;
      std::memcpy(&x, text.data() + i, 8);
      // Below 0x20, a quotation mark, a backslash, or 0x80 and above. Each test may also mark a
      // byte after a marked one, never before: the lowest mark is the first such byte.
      const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & (kOnes * 0x80);
      const std::uint64_t marks =
          below_space | zero_bytes(x ^ (kOnes * '"')) | zero_bytes(x ^ (kOnes * '\\')) | (x & (kOnes * 0x80));
      if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (i < text.size() && is_plain(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    i += plain_json_run(text.substr(i));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Utf8Sequence sequence = utf8_sequence_at(text, i);
      if (!sequence.valid) {
        out.append(text, plain, i - plain);
        out += kReplacementCharacter;
        plain = i + sequence.length;
      }
      i += sequence.length;
      continue;
    }
    out.append(text, plain, i - plain);
    append_escape(out, c);
    plain = ++i;
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

}  // namespace pelmoran

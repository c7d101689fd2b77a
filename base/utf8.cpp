/*
 * Judges UTF-8 sequences by the well-formed table of lead bytes and first-continuation ranges;
 * utf8_lossy builds on it, copying ASCII and valid characters and putting U+FFFD for each maximal
 * invalid part, and append_utf8 encodes one code point.
 */
#include "base/utf8.h"

namespace pelmoran {

Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at) {
  const auto c = static_cast<unsigned char>(bytes[at]);
  std::size_t need = 0;
  // Only the first continuation byte's range depends on the lead; E0, ED, F0 and F4 narrow it to
  // shut out overlongs, surrogates and code points past U+10FFFF, while later bytes are always
  // 80..BF.
  unsigned lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    need = 2;
  } else if (c == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (c == 0xF0) {
    need = 3, lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 3;
  } else if (c == 0xF4) {
    need = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // C0, C1, F5..FF and bare continuation bytes are invalid on their own: one byte, one
    // replacement.
    return {1, false};
  }
  // The longest prefix of a valid sequence (the maximal subpart).
  std::size_t got = 0;
  // Stops at the end of the bytes, so a sequence cut short there is invalid with the bytes it has.
  while (got < need && at + 1 + got < bytes.size()) {
    const auto d = static_cast<unsigned char>(bytes[at + 1 + got]);
    const unsigned low = got == 0 ? lo : 0x80u;
    const unsigned high = got == 0 ? hi : 0xBFu;
    if (d < low || d > high) break;
    ++got;
  }
  // Example: ED A0 80 gives got 0 since A0 is above 9F, so {1,false}; A0 and 80 then fail alone,
  // making three U+FFFD. F0 9F 8E at the end gives got 2 of 3: {3,false}, one U+FFFD.
  return {1 + got, got == need};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (sequence.valid) {
      out.append(bytes.substr(i, sequence.length));
    } else {
      out += kReplacementCharacter;
    }
    i += sequence.length;
  }
  return out;
}

std::string path_text_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Below U+80 one byte, below U+800 two, below U+10000 three, else four, each continuation carrying
// six bits.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace pelmoran

#pragma once
// Text that reaches the page must be UTF-8: bytes from the system (paths, file contents) are made
// so by replacing what is not.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmoran {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The sequence that starts at bytes[at], a byte of 0x80 or above: `length` bytes that are one
// well-formed character (`valid`), or the maximal invalid part that one U+FFFD replaces.
struct Utf8Sequence {
  std::size_t length = 1;
  bool valid = false;
};
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at);

// Appends the UTF-8 bytes of the code point `c` (at most U+10FFFF; the caller's to check).
void append_utf8(std::string& out, char32_t c);

// Each maximal invalid part replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path's bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace pelmoran

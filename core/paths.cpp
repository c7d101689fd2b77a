#include "core/paths.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace pelmoran::core {
namespace {

bool merged_away(char c) { return c == '.' || c == ' '; }

// The canonical decomposition of valid UTF-8 text; the text as it is where it cannot be had.
std::string decomposed(std::string_view text) {
  static const icu::Normalizer2* const nfd = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  if (nfd == nullptr) return std::string(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  return U_SUCCESS(status) ? out : std::string(text);
}

// Each character in one case, by ICU's tables (the same Unicode version as the decomposition, and
// no locale that a system may lack); bytes that are no valid UTF-8 as they are.
void append_folded_case(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte);
      ++at;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(text, at);
    if (!sequence.valid) {
      out.append(text.substr(at, sequence.length));
      at += sequence.length;
      continue;
    }
    // A valid sequence of 2 to 4 bytes: its payload bits.
    char32_t c = byte & (0xFF >> (sequence.length + 1));
    for (std::size_t i = 1; i < sequence.length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    c = static_cast<char32_t>(u_tolower(u_toupper(static_cast<UChar32>(c))));
    append_utf8(out, c);
    at += sequence.length;
  }
}

// One name, folded: valid stretches decomposed, then every letter in one case.
void append_folded_name(std::string& out, std::string_view name) {
  while (!name.empty() && merged_away(name.back())) name.remove_suffix(1);
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < name.size()) {
    if (static_cast<unsigned char>(name[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(name, at);
    if (sequence.valid) {
      at += sequence.length;
      continue;
    }
    append_folded_case(out, decomposed(name.substr(start, at - start)));
    out.append(name.substr(at, sequence.length));
    at += sequence.length;
    start = at;
  }
  append_folded_case(out, decomposed(name.substr(start)));
}

}  // namespace

bool is_valid_slug(std::string_view slug) {
  if (slug.empty()) return false;
  for (char c : slug) {
    const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

bool is_safe_path(std::string_view manifest_path) {
  if (manifest_path.empty()) return false;
  for (const char c : manifest_path) {
    if (c == '\\' || c == ':' || c == '\0') return false;
  }
  if (manifest_path.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = manifest_path.find('/', start);
    const std::string_view part =
        manifest_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // With no "/" left in a part, anything but these is one ordinary name on this platform.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view manifest_path) {
  if (!is_safe_path(manifest_path)) return std::nullopt;
  // Only plain names with "/" between them are left: appending them at once appends each.
  return root / std::filesystem::path(manifest_path);
}

std::filesystem::path state_dir(const std::filesystem::path& game_dir) { return game_dir / kEngineFolder; }

bool in_engine_folder(std::string_view path) {
  std::string_view first = path.substr(0, path.find('/'));
  while (!first.empty() && merged_away(first.back())) first.remove_suffix(1);
  if (first.size() != kEngineFolder.size()) return false;
  // The name is ASCII and no other character folds onto one of its letters.
  for (std::size_t i = 0; i < kEngineFolder.size(); ++i) {
    const char c = first[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kEngineFolder[i]) return false;
  }
  return true;
}

std::string fold_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    append_folded_name(out,
                       path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

bool fits_path_limits(std::string_view path, const PathLimits& limits) {
  if (path.size() > limits.path_max) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash - start > limits.name_max) return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace pelmoran::core

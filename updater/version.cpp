/*
 * Parses the semantic version rule: build metadata after the first '+' is checked and dropped, a
 * pre-release after the first remaining '-' is checked and kept as dot-separated identifiers, and
 * exactly three numeric core fields must remain. compare_versions orders the parsed values, so
 * build metadata never affects an order.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

namespace pelmoran::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// An empty field, a non-digit or a leading zero fails, so "0" passes and "01" does not; from_chars
// also refuses 18446744073709551616, beyond the uint64 range.
std::optional<std::uint64_t> core_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always gives at least one part, and an empty one for each empty stretch: "1..2" gives "1", "",
// "2".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Any empty identifier fails, so "1.0.0-" and "1.0.0-rc..1" are refused; leading zeros are refused
// only in numeric pre-release identifiers.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (auto part : split(s, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return false;
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  // The '-' is sought after the metadata is cut off, so "1.0.0-rc-1+b-2" keeps "rc-1" as one
  // identifier, while "1.0-0.0" leaves two core fields and fails.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    has_pre = true;
    text = text.substr(0, dash);
    if (!valid_identifiers(pre, true)) return std::nullopt;
  }
  const auto numbers = split(text, '.');
  if (numbers.size() != 3) return std::nullopt;
  Version version;
  auto major = core_number(numbers[0]);
  auto minor = core_number(numbers[1]);
  auto patch = core_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (has_pre) {
    for (auto part : split(pre, '.')) version.pre.emplace_back(part);
  }
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    // Numeric identifiers rank below alphanumeric ones, and two alphanumeric ones compare by
    // bytes: "rc" ranks above "beta", and "alpha" below "alpha.1" by the final length test.
    const bool xn = all_digits(x);
    const bool yn = all_digits(y);
    if (xn && yn) {
      // No leading zeros: the longer number is the larger, whatever its size.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  return a.pre.size() <=> b.pre.size();
}

}  // namespace pelmoran::updater

#pragma once
// Semantic versions as the update endpoint names them: "MAJOR.MINOR.PATCH[-PRE][+BUILD]",
// compared by semantic-version precedence (build metadata does not count).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmoran::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers, empty for a release
};

// nullopt for anything that is not a semantic version (leading zeros, empty identifiers, ...).
std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace pelmoran::updater

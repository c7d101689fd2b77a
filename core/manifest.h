#pragma once
// A game build as the platform signs it: identity, launch line, files and download location.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/build_identity.h"

namespace pelmoran::core {

struct FileEntry {
  std::string path;  // relative, "/" between components; goes through safe_join before use
  std::uint64_t size = 0;
  std::string sha256;  // compared byte for byte with lower-case digest text

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct Cdn {
  std::string base;
  std::string query;
  std::uint64_t expires = 0;

  friend bool operator==(const Cdn&, const Cdn&) = default;
};

struct Manifest : BuildIdentity {
  std::uint64_t total_size = 0;
  std::vector<FileEntry> files;
  std::optional<std::string> signature;  // base64url of 64 bytes
  std::optional<Cdn> cdn;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Reads a manifest from the command's argument. Errors are the reader's messages
// ("missing field `files`", "invalid type: ..., expected struct Manifest", ...).
Result<Manifest> manifest_from_json(const nlohmann::json& value);

// The same from JSON text, where a member given twice is also seen and refused.
Result<Manifest> parse_manifest(std::string_view text);

// The exact bytes the platform signs: compact JSON of
// {"args":[...],"build":build_id,"executable":...,"files":[{"path":...,"sha256":...,"size":N},...],
//  "game":...,"version":...}. branch, total_size, signature and cdn are not covered.
std::string signed_payload(const Manifest& manifest);

// A content key (a file's sha256) must be exactly 64 lower-case hex digits before it is used to
// name a file or an address.
bool is_content_key(std::string_view key);

}  // namespace pelmoran::core

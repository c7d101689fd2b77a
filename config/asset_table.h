#pragma once
// The web front end compiled into the program: Brotli-compressed files keyed by path,
// plus the script hashes that go into each served page's policy.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmoran::config {

struct AssetRecord {
  std::string_view path;    // always begins with "/"
  std::string_view brotli;  // the file's bytes, Brotli-compressed
};

struct PageInlineHashes {
  std::string_view page;  // "/index.html"
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetRecord> records;             // ascending by path
  std::span<const std::string_view> script_hashes;  // "'sha256-...'", ascending
  std::span<const PageInlineHashes> inline_hashes;

  // Plain bytes of the file at exactly `key`, decompressed afresh on every call.
  std::optional<std::string> get(std::string_view key) const;
  // The global script hashes followed by the page's inline script hashes.
  std::vector<std::string> page_hashes(std::string_view page_key) const;
};

// The table generated from the Vite build (target pelmoran_embedded_assets).
const AssetTable& embedded_assets();

// Tokens the build writes into pages and the server replaces with fresh nonces.
inline constexpr std::string_view kScriptNoncePlaceholder = "__PELMORAN_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__PELMORAN_STYLE_NONCE__";

}  // namespace pelmoran::config

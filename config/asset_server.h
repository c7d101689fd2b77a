#pragma once
// Answers the asset scheme's requests from the embedded table: lookup with the page fallbacks,
// content type, and the per-page security policy with fresh nonces. No GTK here; the host turns
// an AssetResponse into a scheme response.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_table.h"

namespace pelmoran::config {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // always has Content-Type
  std::string body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Where the page nonces come from; tests substitute a fixed sequence.
class NonceSource {
 public:
  virtual ~NonceSource() = default;
  // 64 random bits, or nothing when no random number can be had.
  virtual std::optional<std::uint64_t> next() = 0;
};

// The kernel's CSPRNG (getrandom(2)).
class SystemNonceSource final : public NonceSource {
 public:
  std::optional<std::uint64_t> next() override;
};

// `request_uri` is the full address ("pelmoran-app://localhost/assets/x.js?v=1") or a bare path.
AssetResponse serve_asset(const AssetTable& table, std::string_view request_uri, NonceSource& nonces);

}  // namespace pelmoran::config

/*
 * Turns a request address into an AssetResponse: the address loses its query, fragment and our
 * origin, is percent-decoded and normalised into a table key, then tried against a fixed list of
 * fallbacks ending at index.html. The found bytes are typed by extension and by sniffing. An HTML
 * page also has its nonce placeholders replaced with fresh values from the NonceSource, and those
 * nonces plus the table's script hashes are merged into a copy of kCsp to form its policy header.
 * Every response, errors included, carries the same CORS header.
 */
#include "config/asset_server.h"

#include <sodium.h>

#include <algorithm>
#include <span>

#include "config/app_config.h"
#include "ports/sodium.h"

namespace pelmoran::config {
namespace {

// Its value is always kAssetOrigin, so only our own origin is ever named as allowed.
constexpr std::string_view kCorsHeader = "Access-Control-Allow-Origin";

// Case folding is ASCII-only and ignores locale; the four-iterator std::equal makes strings of
// different lengths unequal.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    // Bounds depend on the lead byte: after E0 the next byte must be at least A0 (overlong
    // three-byte forms), after ED at most 9F (surrogates), after F0 at least 90 (overlong
    // four-byte), after F4 at most 8F (past U+10FFFF). C0, C1 and F5 and above reach the final
    // else.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead needs `extra` bytes after it: a two-byte lead as the last byte leaves size - i == 1
    // == extra, so it fails.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (cc < min || cc > max) return false;
    }
    i += extra + 1;
  }
  return true;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is. A result that is not
// UTF-8 or holds a NUL names no asset: false.
bool percent_decode(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "%2F" becomes "/", which lookup_key then treats as a separator; "%zz" and a trailing "%4"
    // are copied unchanged; "%00" decodes to NUL and fails the whole result.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int h = hex_value(s[i + 1]), l = hex_value(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out.find('\0') == std::string::npos && valid_utf8(out);
}

// Both separators split; empty and "." components vanish; ".." stays (the table is flat, so it
// can only fail to match).
std::string lookup_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // The `<=` bound also takes the part after the last separator. Example: "a//./b\\c" gives
  // "/a/b/c"; an empty path, or one made only of separators, gives "/".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") key.append("/").append(part);
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

std::string_view sniffed_type(std::string_view bytes) {
  // False when the input is too short. Magic strings holding NULs use the sv suffix so their
  // length counts the NULs; a plain literal would end the view at the first NUL.
  auto at = [&](std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
  };
  using namespace std::string_view_literals;
  if (at(0, "wOFF") || at(0, "wOF2")) return "application/font-woff";
  if (at(0, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (at(0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (at(0, "GIF87a") || at(0, "GIF89a")) return "image/gif";
  if (at(0, "RIFF") && at(8, "WEBP")) return "image/webp";
  if (at(0, "\0\0\1\0"sv)) return "image/x-icon";
  if (at(0, "\0asm"sv)) return "application/wasm";

  // An HTML document type, after an optional byte-order mark and white space.
  std::string_view rest = bytes;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\n' || rest[0] == '\r' || rest[0] == '\f'))
    rest.remove_prefix(1);
  constexpr std::string_view kDoctype = "<!doctype html";
  if (rest.size() >= kDoctype.size() && iequals(rest.substr(0, kDoctype.size()), kDoctype)) {
    const std::string_view after = rest.substr(kDoctype.size());
    // The word must end here: "<!DOCTYPE html>" matches, "<!doctype htmlx" does not.
    if (after.empty() || after[0] == '>' || after[0] == ' ' || after[0] == '\t' || after[0] == '\n' ||
        after[0] == '\r' || after[0] == '\f')
      return "text/html";
  }
  return {};
}

std::string_view content_type(std::string_view key, std::string_view bytes) {
  // SVG has no magic bytes, so its extension decides first; sniffed content then overrides a .css
  // or .js name, and anything still unknown is served as text/html.
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (auto sniffed = sniffed_type(bytes); !sniffed.empty()) return sniffed;
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  return "text/html";
}

// Replaces each occurrence of `placeholder` with its own fresh decimal nonce; false when the
// random source failed.
bool fill_nonces(std::string& body, std::string_view placeholder, NonceSource& source,
                 std::vector<std::string>& nonces) {
  std::string out;
  std::size_t from = 0;
  // Each search starts just past the previous match in the original body, so inserted nonces are
  // never rescanned, and each occurrence takes its own draw.
  for (std::size_t at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, from)) {
    const auto value = source.next();
    if (!value) return false;
    nonces.push_back(std::to_string(*value));
    out.append(body, from, at - from).append(nonces.back());
    from = at + placeholder.size();
  }
  // The body is replaced only at the end, so it stays unchanged when no placeholder is found or
  // when a draw fails.
  if (nonces.empty()) return true;
  out.append(body, from, std::string::npos);
  body = std::move(out);
  return true;
}

// An owning copy of one directive: kCsp holds views into constant arrays, and serving a page
// appends generated strings.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

void extend_directive(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& nonces,
                      std::span<const std::string> hashes) {
  // Nothing to add creates nothing, so a page with no script nonces or hashes gets no script-src
  // and falls back to default-src 'self'. A new directive goes last, after base-uri; 'self' is
  // added only when absent.
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) it = policy.insert(policy.end(), Directive{std::string(name), {}});
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.push_back("'self'");
  for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

// A missing asset and a failed nonce draw both answer with status 500 and a plain-text body.
AssetResponse plain_error(std::string body) {
  AssetResponse response;
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.headers.emplace_back(kCorsHeader, kAssetOrigin);
  response.body = std::move(body);
  return response;
}

}  // namespace

std::optional<std::string_view> AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// This implementation always yields a value.
std::optional<std::uint64_t> SystemNonceSource::next() {
  ports::sodium_ready();
  std::uint64_t value = 0;
  randombytes_buf(&value, sizeof value);
  return value;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view request_uri, NonceSource& nonces) {
  std::string_view raw = request_uri.substr(0, request_uri.find_first_of("?#"));
  if (raw.starts_with(kAssetOrigin)) {
    const std::string_view rest = raw.substr(kAssetOrigin.size());
    if (rest.empty() || rest[0] == '/' || rest[0] == '\\') raw = rest;
  }
  if (raw.ends_with('/')) raw.remove_suffix(1);

  std::string path;
  if (!percent_decode(raw, path)) {
    // Not a name any asset can have: answered like a missing file, with the text as received.
    if (raw.starts_with('/')) raw.remove_prefix(1);
    return plain_error("asset not found: " + std::string(raw));
  }
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  std::string key;
  std::optional<std::string> bytes;
  // For "settings" the tries are "/settings", "/settings.html", "/settings/index.html" and
  // "/index.html". The last makes an unknown path serve the main page, so not-found arises only
  // when that also is absent or fails to decompress.
  for (const std::string& candidate :
       {lookup_key(path), lookup_key(path + ".html"), lookup_key(path + "/index.html"), lookup_key("index.html")}) {
    bytes = table.get(candidate);
    if (bytes) {
      key = candidate;
      break;
    }
  }
  if (!bytes) return plain_error("asset not found: " + path);

  AssetResponse response;
  // Typing uses the matched key and the bytes, so a fallback to index.html is served as HTML.
  response.headers.emplace_back("Content-Type", content_type(key, *bytes));

  // Nonces are substituted before the header is built, because the header must list the very
  // values written into the body; script placeholders draw before style ones.
  if (key.ends_with(".html")) {
    std::vector<std::string> script_nonces, style_nonces;
    if (!fill_nonces(*bytes, kScriptNoncePlaceholder, nonces, script_nonces) ||
        !fill_nonces(*bytes, kStyleNoncePlaceholder, nonces, style_nonces))
      return plain_error("no random numbers for the page policy");

    std::vector<Directive> policy;
    for (const auto& directive : kCsp) {
      policy.push_back(
          {std::string(directive.name), std::vector<std::string>(directive.sources.begin(), directive.sources.end())});
    }
    // Looked up under the matched key, so a fallback page carries index.html's inline hashes.
    const std::vector<std::string> script_hashes = table.page_hashes(key);
    extend_directive(policy, "script-src", script_nonces, script_hashes);
    extend_directive(policy, "style-src", style_nonces, {});

    std::string header;
    for (const auto& directive : policy) {
      if (!header.empty()) header += "; ";
      header += directive.name;
      for (const auto& source : directive.sources) header.append(" ").append(source);
    }
    response.headers.emplace_back("Content-Security-Policy", std::move(header));
  }

  response.headers.emplace_back(kCorsHeader, kAssetOrigin);
  response.body = std::move(*bytes);
  return response;
}

}  // namespace pelmoran::config

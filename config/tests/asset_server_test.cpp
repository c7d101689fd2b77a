/*
 * Exercises serve_asset against a small in-memory asset table. Fixture sorts the given files by
 * path and Brotli-compresses each one, and site() builds one shared table for most tests. Each
 * test passes a nonce source. CountingNonces makes placeholder substitution predictable,
 * BrokenNonces models a source that yields nothing, and SystemNonceSource checks freshness. The
 * helpers parse_policy, directive and nonce_attributes split the Content-Security-Policy header
 * and the returned body back into pieces, so tests can compare them with kCsp, the script hashes
 * and the nonces drawn.
 */
#include "config/asset_server.h"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <regex>
#include <set>

#include "config/app_config.h"

namespace pelmoran::config {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Compresses at the highest quality into a buffer sized by Brotli's worst-case bound. A failed
// compression is reported through EXPECT_TRUE, but a string is still returned.
std::string brotli(std::string_view plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  // size is in/out: it passes the buffer capacity in and receives the number of bytes actually
  // written.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  // Shrinks the string from the worst-case bound to the real compressed length.
  out.resize(size);
  return out;
}

const std::string kIndex = "<!doctype html>\n<html lang=\"ru\"><body><div id=\"root\"></div></body></html>\n";
// Holds exactly one style placeholder, so a single nonce is drawn when this page is served.
const std::string kNotify =
    "<!DOCTYPE html>\n<html><head><style nonce=\"__PELMORAN_STYLE_NONCE__\">html, body { margin: 0; }"
    "</style></head><body><div id=\"root\"></div></body></html>\n";
// Script and style placeholders alternate, so the numbering order of nonces shows up in the body.
const std::string kTwice =
    "<!doctype html><script nonce=\"__PELMORAN_SCRIPT_NONCE__\">a()</script>"
    "<style nonce=\"__PELMORAN_STYLE_NONCE__\"></style>"
    "<script nonce=\"__PELMORAN_SCRIPT_NONCE__\">b()</script>"
    "<style nonce=\"__PELMORAN_STYLE_NONCE__\"></style>";
// The explicit length of 16 is needed because the bytes contain NULs; without it the string would
// end after the first 8 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);

// Every fixture table carries these two hashes, and tests expect them after 'self' (and any
// nonces) in script-src.
const std::string_view kHashes[] = {"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='",
                                    "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"};

using Files = std::vector<std::pair<std::string, std::string>>;

// A small table in the generated form: Brotli records sorted by path, plus script hashes.
class Fixture {
 public:
  // Sorting the pairs orders them by path first, matching the generated table's order.
  explicit Fixture(Files files) {
    std::sort(files.begin(), files.end());
    for (auto& [path, plain] : files) {
      paths_.push_back(path);
      packed_.push_back(brotli(plain));
    }
    // Records are built only after both deques are filled, so every view points at its final
    // element.
    for (std::size_t i = 0; i < paths_.size(); ++i) records_.push_back({paths_[i], packed_[i]});
    table.records = records_;
    table.script_hashes = kHashes;
  }
  AssetTable table;

 private:
  // A deque never relocates existing elements on push_back, which is why it is used here instead
  // of a vector.
  std::deque<std::string> paths_, packed_;  // stable addresses for the views
  std::vector<AssetRecord> records_;
};

// The function-local static is built once on first use and shared by every test. Its entries cover
// each fallback: notify.html is reached through ".html", dir.js/index.html through "/index.html",
// odd.svg holds PNG bytes, and /a/b.css sits beside /b.css so ".." can be checked.
const Fixture& site() {
  static const Fixture fixture(Files{
      {"/index.html", kIndex},
      {"/notify.html", kNotify},
      {"/twice.html", kTwice},
      {"/logo-small.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/odd.svg", kPng},
      {"/assets/main-x1.js", "console.log('main')"},
      {"/assets/main-x1.css", "body{color:red}"},
      {"/assets/plex-400.woff", std::string("wOFF\0\1\0\0", 8)},
      {"/assets/plex-400.woff2", std::string("wOF2\0\1\0\0", 8)},
      {"/assets/picture.bin", kPng},
      {"/assets/notes.txt", "just text"},
      {"/assets/dir.js/index.html", "<p>nested index</p>"},
      {"/a/b.css", "a{}"},
      {"/b.css", "b{}"},
  });
  return fixture;
}

// Counts up from 1, so every nonce is known.
class CountingNonces final : public NonceSource {
 public:
  // Pre-increment makes the first value 1; tests read n to see how many nonces were drawn.
  std::optional<std::uint64_t> next() override { return ++n; }
  std::uint64_t n = 0;
};

class BrokenNonces final : public NonceSource {
 public:
  // Always fails, so any page with a placeholder must be refused.
  std::optional<std::uint64_t> next() override { return std::nullopt; }
};

// Builds an absolute URI on the app's origin.
std::string at(std::string_view path) { return std::string(kAssetOrigin) + std::string(path); }

using Policy = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Splits the header on "; " into directives, then each directive on single spaces into a name and
// its sources. For example, "default-src 'self'; img-src data:" becomes {default-src: ['self']},
// {img-src: [data:]}. An empty header gives an empty Policy.
Policy parse_policy(std::string_view header) {
  Policy out;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find("; ", start);
    if (end == std::string_view::npos) end = header.size();
    std::string directive(header.substr(start, end - start));
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < directive.size()) {
      std::size_t q = directive.find(' ', p);
      if (q == std::string::npos) q = directive.size();
      words.push_back(directive.substr(p, q - p));
      p = q + 1;
    }
    out.emplace_back(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
    // Skips the two-character separator; after the last directive, start passes the end and the
    // loop stops.
    start = end + 2;
  }
  return out;
}

// Returns the sources of the first directive with this name, or an empty list when it is absent;
// tests rely on this to check that a directive is missing.
std::vector<std::string> directive(const Policy& policy, std::string_view name) {
  for (const auto& [n, sources] : policy)
    if (n == name) return sources;
  return {};
}

// Collects nonce values in body order. Only all-digit values match, so an unreplaced placeholder
// is not counted.
std::vector<std::string> nonce_attributes(const std::string& body) {
  std::vector<std::string> out;
  static const std::regex re("nonce=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

struct LookupCase {
  std::string uri;
  std::string body;
  std::string type;
};

// Every URI here must answer 200 with the origin header. Together the cases cover the bare origin,
// an empty path, client routes falling back to index.html, query and fragment stripping, percent
// decoding, backslashes as slashes, collapsing of "//" and ".", a literal "..", a trailing slash,
// a stray "%" and a foreign host.
TEST(ServeAsset, LookupAndFallbacks) {
  const LookupCase cases[] = {
      {at("/"), kIndex, "text/html"},
      {at(""), kIndex, "text/html"},
      {"/", kIndex, "text/html"},
      {at("/settings"), kIndex, "text/html"},                      // client route: every fallback fails
      {at("/library/game/abc/"), kIndex, "text/html"},             // deeper route, trailing slash
      {at("/notify"), "", "text/html"},                            // notify.html through ".html"
      {at("/assets/dir.js"), "<p>nested index</p>", "text/html"},  // through "/index.html"
      {at("/assets/main-x1.js?v=3#top"), "console.log('main')", "text/javascript"},
      {at("/assets/main-x1.js#frag?x"), "console.log('main')", "text/javascript"},
      {at("/logo%2Dsmall.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {at("/assets%5Cmain-x1.css"), "body{color:red}", "text/css"},
      {at("\\assets\\main-x1.css"), "body{color:red}", "text/css"},
      {at("//assets///./main-x1.css"), "body{color:red}", "text/css"},
      {at("/a/./b.css"), "a{}", "text/css"},
      // ".." is only a name: it does not step up to "/b.css".
      {at("/a/../b.css"), kIndex, "text/html"},
      {at("/assets/main-x1.js/"), "console.log('main')", "text/javascript"},
      // A "%" without two hex digits stays literal and names nothing.
      {at("/assets/main%zz.js"), kIndex, "text/html"},
      // Another host of the scheme is not our origin: nothing of it is a path of ours.
      {"pelmoran-app://localhostile/notify.html", kIndex, "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // A fresh source per case makes the notify page's nonce always 1.
    CountingNonces nonces;
    const AssetResponse r = serve_asset(site().table, c.uri, nonces);
    EXPECT_EQ(r.status, 200);
    // Both spellings, here and in later tests, show that header names are looked up without regard
    // to case.
    EXPECT_EQ(r.header("content-type").value_or(""), c.type);
    // The notify body differs from kNotify after substitution, so only the replaced tag is
    // checked.
    if (c.uri == at("/notify")) {
      EXPECT_THAT(r.body, HasSubstr("<style nonce=\"1\">"));
    } else {
      EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), kAssetOrigin);
  }
}

TEST(ServeAsset, ContentTypes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/logo-small.svg", "image/svg+xml"},
      {"/odd.svg", "image/svg+xml"},  // the extension wins over PNG bytes
      {"/assets/plex-400.woff", "application/font-woff"},
      {"/assets/plex-400.woff2", "application/font-woff"},
      {"/assets/picture.bin", "image/png"},
      {"/assets/main-x1.css", "text/css"},
      {"/assets/main-x1.js", "text/javascript"},
      {"/assets/notes.txt", "text/html"},
      {"/index.html", "text/html"},
  };
  for (const auto& [path, type] : cases) {
    CountingNonces nonces;
    EXPECT_EQ(serve_asset(site().table, at(path), nonces).header("Content-Type").value_or(""), type) << path;
  }
}

// Without index.html, each URI ends in a 500 whose text/plain body names the path. The leading
// slash is dropped, "%2D" is decoded ("a%2Db/" becomes "a-b"), and the trailing slash is removed.
// When decoding would yield non-UTF-8 bytes or a NUL, the raw text is reported instead, and no
// policy header is sent.
TEST(ServeAsset, MissingAssetIs500WithOriginHeader) {
  // Without an index page the last fallback fails too.
  const Fixture bare(Files{{"/only.css", "x{}"}});
  const std::pair<std::string, std::string> cases[] = {
      {at("/settings?tab=1"), "asset not found: settings"},
      {at("/"), "asset not found: index.html"},
      {at("/a%2Db/"), "asset not found: a-b"},
      {at("/../etc/passwd"), "asset not found: ../etc/passwd"},
      // Decodes to bytes that are no UTF-8 text, or to a NUL: no asset, and no crash.
      {at("/bad%FF%FE.css"), "asset not found: bad%FF%FE.css"},
      {at("/only.css%00.png"), "asset not found: only.css%00.png"},
      {at("/%C0%AF"), "asset not found: %C0%AF"},  // overlong "/"
  };
  for (const auto& [uri, text] : cases) {
    SCOPED_TRACE(uri);
    CountingNonces nonces;
    const AssetResponse r = serve_asset(bare.table, uri, nonces);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, text);
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), kAssetOrigin);
    EXPECT_FALSE(r.header("Content-Security-Policy"));
  }
  // The same bytes, well formed, do name a file.
  CountingNonces nonces;
  // "%2E" decodes to ".", so this names /only.css.
  EXPECT_EQ(serve_asset(bare.table, at("/only%2Ecss"), nonces).body, "x{}");
  // Invalid text is refused even when the index would otherwise answer.
  EXPECT_EQ(serve_asset(site().table, at("/x%FF"), nonces).status, 500);
}

// A page's policy is kCsp's directives in their order, followed by script-src with 'self' and the
// table's hashes.
TEST(ServeAsset, IndexPolicyAddsScriptSrcAndKeepsTheRest) {
  CountingNonces nonces;
  const AssetResponse r = serve_asset(site().table, at("/"), nonces);
  const Policy policy = parse_policy(r.header("Content-Security-Policy").value_or(""));

  ASSERT_EQ(policy.size(), kCsp.size() + 1);
  for (std::size_t i = 0; i < kCsp.size(); ++i) {
    EXPECT_EQ(policy[i].first, kCsp[i].name);
    EXPECT_THAT(policy[i].second, ElementsAreArray(kCsp[i].sources.begin(), kCsp[i].sources.end()));
  }
  EXPECT_EQ(policy.back().first, "script-src");
  EXPECT_THAT(policy.back().second, ElementsAre("'self'", kHashes[0], kHashes[1]));
  // kIndex has no placeholder, so serving it must not touch the nonce source.
  EXPECT_EQ(nonces.n, 0u);  // no placeholder, no nonce drawn
  EXPECT_FALSE(r.header("Content-Security-Policy")->empty());

  // Only pages get a policy.
  EXPECT_FALSE(serve_asset(site().table, at("/assets/main-x1.js"), nonces).header("Content-Security-Policy"));
}

// With real randomness, the single style nonce in each body must appear as 'nonce-N' in style-src,
// and script-src keeps only the hashes because the page has no script placeholder. Three distinct
// values show that each answer draws anew.
TEST(ServeAsset, NotifyStyleNonceMatchesThePage) {
  SystemNonceSource random;
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const AssetResponse r = serve_asset(site().table, at("/notify.html"), random);
    ASSERT_EQ(r.status, 200);
    EXPECT_THAT(r.body, ::testing::Not(HasSubstr(kStyleNoncePlaceholder)));
    const auto numbers = nonce_attributes(r.body);
    ASSERT_EQ(numbers.size(), 1u);
    const Policy policy = parse_policy(r.header("Content-Security-Policy").value_or(""));
    EXPECT_THAT(directive(policy, "style-src"), ElementsAre("'self'", "'unsafe-inline'", "'nonce-" + numbers[0] + "'"));
    EXPECT_THAT(directive(policy, "script-src"), ElementsAre("'self'", kHashes[0], kHashes[1]));
    seen.insert(numbers[0]);
  }
  EXPECT_EQ(seen.size(), 3u) << "every answer carries a fresh nonce";
}

// Nonces are drawn for all script placeholders first (1, 2) and then for styles (3, 4). The body
// order script, style, script, style therefore reads 1, 3, 2, 4, and script-src lists its nonces
// before the hashes.
TEST(ServeAsset, EachPlaceholderGetsItsOwnNonceInOrder) {
  CountingNonces counting;
  const AssetResponse r = serve_asset(site().table, at("/twice.html"), counting);
  EXPECT_THAT(nonce_attributes(r.body), ElementsAre("1", "3", "2", "4"));  // scripts first, then styles
  const Policy policy = parse_policy(r.header("Content-Security-Policy").value_or(""));
  EXPECT_THAT(directive(policy, "script-src"), ElementsAre("'self'", "'nonce-1'", "'nonce-2'", kHashes[0], kHashes[1]));
  EXPECT_THAT(directive(policy, "style-src"), ElementsAre("'self'", "'unsafe-inline'", "'nonce-3'", "'nonce-4'"));

  SystemNonceSource random;
  const auto numbers = nonce_attributes(serve_asset(site().table, at("/twice.html"), random).body);
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), 4u);
}

// With no hashes and no script placeholders, script-src is omitted entirely and the policy is
// exactly kCsp.
TEST(ServeAsset, NoScriptSrcWithoutHashesOrNonces) {
  Fixture plain(Files{{"/index.html", kIndex}});
  plain.table.script_hashes = {};
  CountingNonces nonces;
  const Policy policy =
      parse_policy(serve_asset(plain.table, at("/"), nonces).header("Content-Security-Policy").value_or(""));
  EXPECT_EQ(policy.size(), kCsp.size());
  EXPECT_TRUE(directive(policy, "script-src").empty());
}

// When the source cannot supply a nonce, the page is answered with 500, its markup is withheld,
// and the origin header is still sent.
TEST(ServeAsset, PageWithoutRandomNumbersIsNotServed) {
  BrokenNonces broken;
  const AssetResponse r = serve_asset(site().table, at("/notify.html"), broken);
  EXPECT_EQ(r.status, 500);
  EXPECT_THAT(r.body, ::testing::Not(HasSubstr("<style")));
  EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), kAssetOrigin);
  // A page without placeholders needs no random numbers.
  EXPECT_EQ(serve_asset(site().table, at("/index.html"), broken).status, 200);
}

}  // namespace
}  // namespace pelmoran::config

// The table the build generates from the web front end, served the way the window loads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <set>

#include "config/app_config.h"
#include "config/asset_server.h"
#include "config/asset_table.h"

namespace pelmoran::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Hashes the bytes with SHA-256 and encodes them in standard base64 with padding, as a CSP source
// 'sha256-...'. The 32-byte digest becomes 44 characters, which fits the 64-byte buffer; n
// excludes the terminating NUL.
std::string script_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string at(std::string_view path) { return std::string(kAssetOrigin) + std::string(path); }

class EmbeddedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty table means the front end was not built into the binary, so there is nothing to
    // check.
    if (table.records.empty()) GTEST_SKIP() << "built without the web front end (PELMORAN_BUILD_WEB=OFF)";
  }
  // Refers to the single embedded table, initialised before SetUp runs.
  const AssetTable& table = embedded_assets();
  SystemNonceSource nonces;
};

// Paths must be strictly ordered, must start with "/", and every record must decode through get.
TEST_F(EmbeddedAssets, RecordsAreSortedAndDecode) {
  EXPECT_TRUE(std::is_sorted(table.records.begin(), table.records.end(),
                             [](const AssetRecord& a, const AssetRecord& b) { return a.path < b.path; }));
  for (const auto& record : table.records) {
    EXPECT_TRUE(record.path.starts_with("/")) << record.path;
    EXPECT_TRUE(table.get(record.path)) << record.path;
  }
}

// The hashes of every served .js file, once sorted, must equal script_hashes exactly. So the
// table's list is expected sorted and to hold no other entries.
TEST_F(EmbeddedAssets, ScriptHashesAreThoseOfTheServedScripts) {
  std::vector<std::string> served;
  for (const auto& record : table.records) {
    if (!record.path.ends_with(".js")) continue;
    const AssetResponse r = serve_asset(table, at(record.path), nonces);
    ASSERT_EQ(r.status, 200) << record.path;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/javascript") << record.path;
    served.push_back(script_hash(r.body));
  }
  std::sort(served.begin(), served.end());
  EXPECT_FALSE(served.empty());
  EXPECT_EQ(served, std::vector<std::string>(table.script_hashes.begin(), table.script_hashes.end()));
}

// For each page, the header must contain "script-src 'self'" followed by exactly that page's
// hashes, in page_hashes order, and no "__PELMORAN_" placeholder may remain in the body.
TEST_F(EmbeddedAssets, BothPagesAreServedWithTheirPolicy) {
  for (std::string_view page : {"/index.html", "/notify.html"}) {
    SCOPED_TRACE(page);
    const AssetResponse r = serve_asset(table, at(page), nonces);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/html");
    EXPECT_THAT(r.body, HasSubstr("<title>Pelmoran</title>"));
    EXPECT_THAT(r.body, Not(HasSubstr("__PELMORAN_")));
    const std::string policy(r.header("Content-Security-Policy").value_or(""));
    std::string script_src = "script-src 'self'";
    for (auto hash : table.page_hashes(page)) script_src.append(" ").append(hash);
    EXPECT_THAT(policy, HasSubstr(script_src));
  }
  // The main window's address.
  EXPECT_EQ(serve_asset(table, at("/"), nonces).body, *table.get("/index.html"));
}

TEST_F(EmbeddedAssets, NotifyPageStyleIsAdmittedByItsNonce) {
  const AssetResponse r = serve_asset(table, at("/notify.html"), nonces);
  const auto start = r.body.find("<style nonce=\"");
  ASSERT_NE(start, std::string::npos);
  // 14 is the length of `<style nonce="`, so value indexes the first character of the nonce.
  const auto value = start + 14;
  const std::string nonce = r.body.substr(value, r.body.find('"', value) - value);
  EXPECT_FALSE(nonce.empty());
  EXPECT_TRUE(std::all_of(nonce.begin(), nonce.end(), [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_THAT(std::string(r.header("Content-Security-Policy").value_or("")),
              HasSubstr("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'"));
}

}  // namespace
}  // namespace pelmoran::config

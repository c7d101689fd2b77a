// A manifest signed by the local platform (node:crypto with the development key) must pass the
// launcher's own verifier under the pinned development key, and fail once a signed byte changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/manifest.h"
#include "core/signature.h"
#include "pelmoran/build_config.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns all it wrote to standard output. A pipe that cannot be opened
// gives an empty string. A non-zero exit status fails the current test but does not stop it.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Writes the manifest to a temporary file named after the process id and has the platform's Node
// signing tool print the signed manifest. The file is removed afterwards, and the tool's output is
// returned unparsed.
std::string sign_with_platform(const std::string& manifest_json) {
  const fs::path input = fs::temp_directory_path() / ("crosscheck-" + std::to_string(::getpid()) + ".json");
  std::ofstream(input) << manifest_json;
  const std::string source = PELMORAN_SOURCE_DIR;
  std::string out = run("node '" + source + "/devplatform/tools/sign-manifest.mjs' '" + input.string() + "'");
  fs::remove(input);
  return out;
}

// The paths hold non-ASCII letters, escaped quotes and a tab, so both signers must escape and
// encode them alike for the signature to match.
const char* kManifest = R"({
  "game": "demo-game", "branch": "stable", "build_id": "b-42", "version": "1.2.0",
  "executable": "bin/Демо \"game\"", "args": ["--windowed", "a b"], "total_size": 11,
  "files": [
    {"path": "bin/Демо \"game\"", "size": 5, "sha256": "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
    {"path": "data/tab\there.txt", "size": 6, "sha256": "a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447"}
  ],
  "cdn": {"base": "http://127.0.0.1:1/cdn", "query": "?sig=x", "expires": 1}
})";

TEST(PlatformCrosscheck, PlatformSignedManifestVerifiesAndATamperedOneDoesNot) {
  const std::string signed_text = sign_with_platform(kManifest);
  auto manifest = pelmoran::core::parse_manifest(signed_text);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  ASSERT_TRUE(manifest->signature.has_value());

  auto key = pelmoran::core::parse_public_key(pelmoran::build::kPlatformKey);
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(pelmoran::core::verify_manifest(*manifest, *key).ok());

  // Changing one signed size must be reported as Mismatch, not as a parse or key error.
  auto tampered = *manifest;
  tampered.files[1].size = 7;
  auto result = pelmoran::core::verify_manifest(tampered, *key);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), pelmoran::core::SignatureError::Mismatch);

  // Swapping the two entries keeps every value but changes their order, so the order of the files
  // is part of the signed bytes.
  auto moved = *manifest;
  std::swap(moved.files[0], moved.files[1]);
  EXPECT_FALSE(pelmoran::core::verify_manifest(moved, *key).ok());
}

// With --payload the tool prints the bytes it would sign. Comparing them with signed_payload shows
// a disagreement as differing text rather than as a bare verification failure.
TEST(PlatformCrosscheck, SignedBytesAgreeByteForByte) {
  auto manifest = pelmoran::core::parse_manifest(kManifest);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  const fs::path input = fs::temp_directory_path() / ("crosscheck-payload-" + std::to_string(::getpid()) + ".json");
  std::ofstream(input) << kManifest;
  const std::string theirs = run("node '" + std::string(PELMORAN_SOURCE_DIR) +
                                 "/devplatform/tools/sign-manifest.mjs' '" + input.string() + "' --payload");
  fs::remove(input);
  EXPECT_EQ(pelmoran::core::signed_payload(*manifest), theirs);
}

}  // namespace

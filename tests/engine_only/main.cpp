// The engine on its own: reads a build manifest and verifies its signature, linked with every
// object of core, the ports and base it asks for and their outside libraries only
// (tests/engine_only/link.sh).
//
//   pelmoran-engine-only MANIFEST.json PUBLIC_KEY
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "core/manifest.h"
#include "core/signature.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MANIFEST.json PUBLIC_KEY\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto value = nlohmann::json::parse(text, nullptr, false);
  auto manifest = pelmoran::core::manifest_from_json(value);
  if (!manifest) {
    std::fprintf(stderr, "manifest: %s\n", manifest.error().text().c_str());
    return 1;
  }
  auto key = pelmoran::core::parse_public_key(argv[2]);
  if (!key) return 1;
  const auto checked = pelmoran::core::verify_manifest(*manifest, *key);
  std::printf("%s %s %s\n", manifest->game.c_str(), manifest->version.c_str(), checked ? "signed" : "not signed");
  return checked ? 0 : 1;
}

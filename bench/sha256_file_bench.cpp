// Hashes one file with the engine's sha256_file and prints the digest and the path, like
// sha256sum, so a script can time it beside other tools.
#include <cstdio>

#include "core/file_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const auto digest = pelmoran::core::sha256_file(argv[1]);
  if (!digest) {
    std::fprintf(stderr, "%s: %s\n", argv[1], digest.error().text().c_str());
    return 1;
  }
  std::printf("%s  %s\n", digest.value().c_str(), argv[1]);
  return 0;
}

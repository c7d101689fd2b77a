#pragma once
// What names an installed build and how it starts: the manifest carries it, and the install record
// keeps it as the manifest gave it.
#include <array>
#include <string>
#include <vector>

namespace pelmoran::core {

struct BuildIdentity {
  std::string game;  // the game's slug
  std::string branch;
  std::string build_id;
  std::string version;
  std::string executable;  // relative to the game folder, "/" between components
  std::vector<std::string> args;

  friend bool operator==(const BuildIdentity&, const BuildIdentity&) = default;
};

// The five text fields in declaration order, as both records' readers fill them by position.
inline std::array<std::string*, 5> identity_texts(BuildIdentity& build) {
  return {&build.game, &build.branch, &build.build_id, &build.version, &build.executable};
}

}  // namespace pelmoran::core

#pragma once
// The paths an install run is about to place, kept in the engine folder (".pelmoran/placing.json")
// from before its first file is placed until its record is saved. Files that a stopped run placed
// and no record names are known so to the next run, which removes those its own build does not
// list, and to the uninstall.
#include <string>
#include <vector>

#include "base/result.h"
#include "core/install_types.h"

namespace pelmoran::core {

inline constexpr const char* kPlacingFile = "placing.json";

// The paths the file in the engine folder open as `engine` lists, sorted, each one that safe_join
// accepts and outside the engine folder; none when there is no such file or it cannot be read.
std::vector<std::string> read_placing(int engine);

// Lists `paths` (sorted, without repeats) in the file, written whole and flushed before it
// replaces the one before.
Result<void, InstallError> save_placing(int engine, const std::vector<std::string>& paths);

// The file removed, and a copy of it that a stopped write left; a failure is left alone (what it
// lists is checked again by the next run).
void forget_placing(int engine);

}  // namespace pelmoran::core

#pragma once
// Entries of the previous build that stand where the new build needs a folder or a file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/download_groups.h"
#include "core/install_state.h"
#include "core/manifest.h"

namespace pelmoran::core {

// What becomes of a file of the previous build.
enum class PreviousFate : std::uint8_t {
  kDeparted,  // the new build no longer lists its path: it goes at the end
  kListed,    // the new build lists its path
  kCleared,   // departed, and stood in the way of the new build: it went before the downloads
};

// Before the groups are placed: below the game folder open as `root`, removes each file of the previous build that the
// new build no longer lists and that stands in the way of a path to place: a file where a folder of that path must go,
// or a file inside a folder where that path's file must go. Emptied folders are pruned. `previous_files` is sorted by
// path, `fates` says which of them left the build; a removed file becomes kCleared. Returns how many files were
// removed. Failures are left for the placement to report.
std::uint64_t clear_blocking_entries(int root, std::span<const ContentGroup> groups,
                                     std::span<const RecordedFile> previous_files, std::span<PreviousFate> fates);

}  // namespace pelmoran::core

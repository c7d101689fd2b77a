#pragma once
// Putting one verified download in place at every path of its content group.
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/install_state.h"
#include "core/install_types.h"
#include "core/manifest.h"

namespace pelmoran::core {

using PlacedFiles = std::vector<std::pair<std::string, LocalFile>>;

// `entries` is the content group in manifest order (at least one). Every entry after the first
// gets an independent copy of `blob`, written in the blob's folder and renamed into place; the
// blob itself is then renamed to the first entry's path.
// Existing files are replaced. Pairs come back as the copies in manifest order, then the first
// entry. Fails with BadPath (a refused path) or Disk at the first failure; nothing is undone.
Result<PlacedFiles, InstallError> place_downloaded_file(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& blob,
                                                        std::span<const FileEntry> entries);

}  // namespace pelmoran::core

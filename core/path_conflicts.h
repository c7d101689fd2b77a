#pragma once
// Entries of the previous build that stand where the new build needs a folder or a file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "core/download_stage.h"
#include "core/install_state.h"
#include "core/manifest.h"

namespace pelmoran::core {

// Before the groups are placed: removes each file of the previous build that the new build no
// longer lists and that stands in the way of a path to place: a file where a folder of that path
// must go, or a file inside a folder where that path's file must go. Emptied folders are pruned.
// Removed paths leave `previous_files`; returns how many files were removed. Failures are left
// for the placement to report.
std::uint64_t clear_blocking_entries(const std::filesystem::path& game_dir, std::span<const ContentGroup> groups,
                                     std::span<const FileEntry> files,
                                     std::map<std::string, LocalFile>& previous_files);

}  // namespace pelmoran::core

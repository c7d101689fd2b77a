#pragma once
// Putting one verified download in place at every path of its content group.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/install_state.h"
#include "core/install_types.h"
#include "core/manifest.h"

namespace pelmoran::core {

using PlacedFiles = std::vector<std::pair<std::string, LocalFile>>;

// Where one verified download lies: the open folders of the run and the download itself, open.
struct DownloadedBlob {
  int root = -1;          // the game folder
  int staging = -1;       // the folder holding the blob; copies are made there first
  std::string_view name;  // the blob's name in `staging`
  int fd = -1;            // the blob, open: its content is what is copied and what is put in place
  // Raised by the bytes of each copy made, when given.
  std::atomic<std::uint64_t>* written = nullptr;
};

// `entries` is the content group in manifest order (at least one). Every entry after the first
// gets an independent copy of the blob's content, written in the staging folder and renamed into
// place; the blob itself is then renamed to the first entry's path. Every name is resolved from
// the open folders, and what lands at a target is checked to be the file meant: anything swapped
// in under the blob's or a copy's name meanwhile is taken out again and the placement fails.
// Existing files are replaced. Pairs come back as the copies in manifest order, then the first
// entry. Fails with BadPath (a refused path) or Disk at the first failure; nothing is undone.
Result<PlacedFiles, InstallError> place_downloaded_file(const DownloadedBlob& blob, std::span<const FileEntry> entries);

// The same for a blob given by path (opened here, never through a link), below `game_dir`.
Result<PlacedFiles, InstallError> place_downloaded_file(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& blob,
                                                        std::span<const FileEntry> entries);

}  // namespace pelmoran::core

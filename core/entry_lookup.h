#pragma once
// Each manifest entry's folder, opened once below the game folder and never through a link, so
// that an entry is looked up in its folder by its last name (no link followed either): a file
// behind a link is never the build's file. Entries of one folder share its descriptor.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/beneath.h"
#include "core/manifest.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {

class EntryLookup {
 public:
  // Opens the folders on the data-parallel pool. With `root` invalid nothing is found.
  EntryLookup(int root, const std::vector<FileEntry>& files);

  // `use(folder_fd, last_name)` for entry `i`, or nothing when its folder could not be opened.
  template <class Use>
  auto operator()(std::size_t i, const FileEntry& entry, Use&& use) const -> decltype(use(0, "")) {
    const int folder = fds_[folder_of_[i]].get();
    if (folder < 0) return std::nullopt;
    return use(folder, entry.path.c_str() + (entry.path.size() - name_of(entry.path).size()));
  }

 private:
  std::vector<std::uint32_t> folder_of_;
  std::vector<ports::UniqueFd> fds_;
};

}  // namespace pelmoran::core

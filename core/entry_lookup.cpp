/*
 * Gives each entry a folder number, with one number per distinct parent path. It then opens every
 * folder beneath root in parallel, and entries of one folder share one descriptor.
 */
#include "core/entry_lookup.h"

#include <fcntl.h>

#include <string_view>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "core/large_buffer.h"

namespace pelmoran::core {

EntryLookup::EntryLookup(int root, const std::vector<FileEntry>& files) {
  folder_of_.reserve(files.size());
  prepare_for_writing(folder_of_.data(), files.size() * sizeof(folder_of_[0]));
  folder_of_.resize(files.size());
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<std::string_view> folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view parent = parent_of(files[i].path);
    // Builds list the files of a folder together, mostly: the entry before names the same folder.
    if (i > 0 && parent == parent_of(files[i - 1].path)) {
      folder_of_[i] = folder_of_[i - 1];
      continue;
    }
    // The parent is numbered only the first time it is seen; the stored view points into the
    // entry's path, which outlives the constructor's use of it.
    const auto [it, fresh] = index.try_emplace(parent, static_cast<std::uint32_t>(folders.size()));
    if (fresh) folders.push_back(it->first);
    folder_of_[i] = it->second;
  }
  // The table is sized even when root is invalid, so every folder_of_ value stays in range.
  fds_.resize(folders.size());
  if (root < 0) return;
  // Each task writes only its own index of fds_, so no lock is needed.
  tbb::parallel_for(std::size_t{0}, folders.size(),
                    [&](std::size_t f) { fds_[f] = open_beneath(root, folders[f], O_PATH | O_DIRECTORY); });
}

}  // namespace pelmoran::core

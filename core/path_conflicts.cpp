/*
 * Removes files of the previous build that block the new build's paths. For each path to place, it
 * looks for recorded files on one of the path's folder prefixes and for recorded files beneath the
 * path itself taken as a folder. Only files whose fate is kDeparted are kept. Each kept file is
 * unlinked beneath the root, emptied folders are pruned, and the file is marked kCleared and
 * counted.
 */
#include "core/path_conflicts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/beneath.h"
#include "core/paths.h"
#include "core/state_reader.h"

namespace pelmoran::core {

std::uint64_t clear_blocking_entries(int root, std::span<const ContentGroup> groups,
                                     std::span<const RecordedFile> previous_files, std::span<PreviousFate> fates) {
  // With no previous files nothing can block, so nothing is scanned.
  if (previous_files.empty()) return 0;
  // lower_bound needs previous_files sorted by path.
  const auto by_path = [](const RecordedFile& file, std::string_view key) { return file.path < key; };
  const auto block = [&](std::vector<std::size_t>& blocking, std::size_t at) {
    if (fates[at] == PreviousFate::kDeparted) blocking.push_back(at);
  };

  // Indices into previous_files: only a path that left the build may go.
  std::vector<std::size_t> blocking;
  for (const ContentGroup& group : groups) {
    for (const FileEntry& entry : group.entries) {
      const std::string& path = entry.path;
      for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // Every prefix ending at a slash is a folder the new path needs; for "a/b/c" these are "a"
        // and "a/b".
        if (const RecordedFile* file = find_recorded(previous_files, std::string_view(path).substr(0, slash))) {
          block(blocking, static_cast<std::size_t>(file - previous_files.data()));
        }
      }
      // The trailing slash lets "a/b" match "a/b/x" but not "a/bc". Sorted order keeps every match
      // in one run after lower_bound.
      const std::string folder = path + '/';
      for (auto it = std::lower_bound(previous_files.begin(), previous_files.end(), folder, by_path);
           it != previous_files.end() && it->path.starts_with(folder); ++it) {
        block(blocking, static_cast<std::size_t>(it - previous_files.begin()));
      }
    }
  }
  // One file may block several paths, so duplicates are removed and each file is unlinked once, in
  // path order.
  std::sort(blocking.begin(), blocking.end());
  blocking.erase(std::unique(blocking.begin(), blocking.end()), blocking.end());

  std::uint64_t removed = 0;
  std::string name;
  for (const std::size_t at : blocking) {
    const std::string_view path = previous_files[at].path;
    // A recorded path that is_safe_path refuses is never touched.
    if (!is_safe_path(path)) continue;
    const ports::UniqueFd parent = open_parent_beneath(root, path, name);
    // unlink, not remove: a folder that already stands there is what the new build needs.
    if (!parent.valid() || ::unlinkat(parent.get(), name.c_str(), 0) != 0) continue;
    prune_empty_dirs_beneath(root, path);
    // Only a file that was actually unlinked becomes kCleared and is counted.
    fates[at] = PreviousFate::kCleared;
    ++removed;
  }
  return removed;
}

}  // namespace pelmoran::core

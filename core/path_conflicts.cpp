#include "core/path_conflicts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/beneath.h"
#include "core/paths.h"

namespace pelmoran::core {

std::uint64_t clear_blocking_entries(const std::filesystem::path& game_dir, std::span<const ContentGroup> groups,
                                     std::span<const FileEntry> files,
                                     std::map<std::string, LocalFile>& previous_files) {
  if (previous_files.empty()) return 0;
  // Only a path that left the build may go; the set is built once something is in the way.
  std::optional<std::unordered_set<std::string_view>> listed;
  const auto left_the_build = [&](std::string_view path) {
    if (!listed) {
      listed.emplace();
      listed->reserve(files.size());
      for (const FileEntry& entry : files) listed->insert(entry.path);
    }
    return !listed->contains(path);
  };

  std::vector<std::string> blocking;
  for (const ContentGroup& group : groups) {
    for (const FileEntry& entry : group.entries) {
      const std::string& path = entry.path;
      for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const auto it = previous_files.find(path.substr(0, slash));
        if (it != previous_files.end() && left_the_build(it->first)) blocking.push_back(it->first);
      }
      const std::string folder = path + '/';
      for (auto it = previous_files.lower_bound(folder); it != previous_files.end() && it->first.starts_with(folder);
           ++it) {
        if (left_the_build(it->first)) blocking.push_back(it->first);
      }
    }
  }
  std::sort(blocking.begin(), blocking.end());
  blocking.erase(std::unique(blocking.begin(), blocking.end()), blocking.end());

  std::uint64_t removed = 0;
  const ports::UniqueFd root = open_folder(game_dir);
  std::string name;
  for (const std::string& path : blocking) {
    if (!is_safe_path(path)) continue;
    const ports::UniqueFd parent = open_parent_beneath(root.get(), path, name);
    // unlink, not remove: a folder that already stands there is what the new build needs.
    if (!parent.valid() || ::unlinkat(parent.get(), name.c_str(), 0) != 0) continue;
    prune_empty_dirs_beneath(root.get(), path);
    previous_files.erase(path);
    ++removed;
  }
  return removed;
}

}  // namespace pelmoran::core

// The end of a run: files that left the build, the staging folder, and the new record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <unordered_map>

#include "core/beneath.h"
#include "core/install_run.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

bool same_file(int root, std::string_view a, std::string_view b) {
  std::string name_a, name_b;
  const ports::UniqueFd dir_a = open_parent_beneath(root, a, name_a);
  const ports::UniqueFd dir_b = open_parent_beneath(root, b, name_b);
  struct stat sa, sb;
  return dir_a.valid() && dir_b.valid() && ::fstatat(dir_a.get(), name_a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstatat(dir_b.get(), name_b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// On a file system that merges names (letter case, trailing dots), an old path may name a file
// of the new build.
class CaseFoldedBuild {
 public:
  CaseFoldedBuild(const InstallRun& run) : run_(run) {}

  bool holds(std::string_view path) {
    if (by_lower_.empty()) {
      for (const auto& entry : run_.manifest.files) by_lower_.emplace(fold_path(entry.path), entry.path);
    }
    const auto [first, last] = by_lower_.equal_range(fold_path(path));
    for (auto it = first; it != last; ++it) {
      if (same_file(run_.root.get(), path, it->second)) return true;
    }
    return false;
  }

 private:
  const InstallRun& run_;
  std::unordered_multimap<std::string, std::string_view> by_lower_;
};

}  // namespace

Stage remove_departed_stage(InstallRun& run) {
  CaseFoldedBuild build(run);
  std::string name;
  for (std::size_t at = 0; at < run.previous_files.size(); ++at) {
    if (run.previous_fate[at] != PreviousFate::kDeparted) continue;
    const std::string_view path = run.previous_files[at].path;
    if (!is_safe_path(path) || build.holds(path)) continue;
    // Below the folder, never through a link: a link in the way is left and the file with it.
    const ports::UniqueFd parent = open_parent_beneath(run.root.get(), path, name);
    struct stat st;
    if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (auto marked = mark_unfinished(run); !marked) return marked;
    if (::unlinkat(parent.get(), name.c_str(), 0) == 0) {
      ++run.report.removed_files;
      prune_empty_dirs_beneath(run.root.get(), path);
    }
  }
  // Not needed any more; the save builds a large text.
  run.previous_files = {};
  run.previous_fate = {};

  // The staging folder, in the engine folder the run holds; any failure is left alone.
  (void)remove_tree_at(run.engine.get(), "tmp");
  return {};
}

Stage save_stage(InstallRun& run) {
  if (!safe_join(run.game_dir, run.manifest.executable)) return err(InstallError::bad_path(run.manifest.executable));
  // A re-check that changed nothing leaves the record as it is.
  if (run.record_current) return {};
  // What the record will name reaches the disk before the record does: after a power loss it
  // never says complete over files that were never written. One flush of the whole file system
  // costs less than one per file once more than a few files were placed.
  if (run.unflushed) {
    const ports::UniqueFd folder(::openat(run.root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::syncfs(folder.get()) != 0) return err(InstallError::disk_at(run.game_dir.string(), errno));
  }
  sort_recorded_files(run.new_files);
  auto saved = save_state(run.manifest, run.new_files, true, run.engine.get(), run.save_text);
  if (!saved) run.record_unwritten = run.save_text.size();
  return saved;
}

}  // namespace pelmoran::core

// The end of a run: files that left the build, the staging folder, and the new record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "core/beneath.h"
#include "core/install_run.h"
#include "core/paths.h"
#include "core/placing.h"

namespace pelmoran::core {

Stage remove_departed_stage(InstallRun& run) {
  // A path that folds to one of the new build's went before anything was placed.
  std::string name;
  for (std::size_t at = 0; at < run.previous_files.size(); ++at) {
    const std::string_view path = run.previous_files[at].path;
    if (run.previous_fate[at] == PreviousFate::kCleared && is_safe_path(path))
      prune_empty_dirs_beneath(run.root.get(), path);
    if (run.previous_fate[at] != PreviousFate::kDeparted || !is_safe_path(path)) continue;
    // Below the folder, never through a link: a link in the way is left and the file with it.
    const ports::UniqueFd parent = open_parent_beneath(run.root.get(), path, name);
    struct stat st;
    // Already gone: a run stopped between removing it and its folders. What it left empty goes.
    if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      prune_empty_dirs_beneath(run.root.get(), path);
      continue;
    }
    if (auto marked = mark_unfinished(run); !marked) return marked;
    if (::unlinkat(parent.get(), name.c_str(), 0) == 0) {
      ++run.report.removed_files;
      prune_empty_dirs_beneath(run.root.get(), path);
    }
  }
  // Placed by a run that was stopped, named by no record and not by this build.
  for (const std::string& path : run.leftovers) {
    const ports::UniqueFd parent = open_parent_beneath(run.root.get(), path, name);
    struct stat st;
    if (parent.valid() && ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode)) {
      if (auto marked = mark_unfinished(run); !marked) return marked;
      (void)::unlinkat(parent.get(), name.c_str(), 0);
    }
    prune_empty_dirs_beneath(run.root.get(), path);
  }
  for (const std::string& path : run.merged_leftovers) prune_empty_dirs_beneath(run.root.get(), path);

  // Not needed any more; the save builds a large text.
  run.previous_files = {};
  run.previous_fate = {};

  // The staging folder, in the engine folder the run holds; any failure is left alone.
  (void)remove_tree_at(run.engine.get(), "tmp");
  return {};
}

Stage save_stage(InstallRun& run) {
  if (!safe_join(run.game_dir, run.manifest.executable)) return err(InstallError::bad_path(run.manifest.executable));
  // What this run or an earlier one placed is named by the record from here on.
  // A re-check that changed nothing leaves the record as it is.
  if (run.record_current) {
    // A run stopped while writing either file leaves its copy; this run writes neither.
    forget_placing(run.engine.get());
    remove_engine_temp(run.engine.get(), "state.json");
    return {};
  }
  // What the record will name reaches the disk before the record does: after a power loss it
  // never says complete over files that were never written. One flush of the whole file system
  // costs less than one per file once more than a few files were placed.
  if (run.unflushed) {
    const ports::UniqueFd folder(::openat(run.root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::syncfs(folder.get()) != 0) return err(InstallError::disk_at(run.game_dir.string(), errno));
  }
  if (auto engine = open_engine_folder(run); !engine) return engine;
  sort_recorded_files(run.new_files);
  auto saved = save_state(run.manifest, run.new_files, true, run.engine.get(), run.save_text);
  if (!saved) {
    run.record_unwritten = run.save_text.size();
    return saved;
  }
  // Also when this run listed nothing: a run stopped before its list was renamed into place left
  // the copy alone.
  forget_placing(run.engine.get());
  return {};
}

}  // namespace pelmoran::core

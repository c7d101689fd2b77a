// The run's checks before anything is fetched: the manifest's own paths, then every file on disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/beneath.h"
#include "core/entry_lookup.h"
#include "core/install_run.h"
#include "core/large_buffer.h"
#include "core/manifest_rules.h"
#include "core/paths.h"
#include "core/placing.h"
#include "core/state_reader.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

// On the data-parallel pool, in manifest order; stops early once `stop` says so.
template <class Body, class Stop>
void for_each_entry(std::size_t count, Stop&& stop, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      if (stop()) return;
      body(i);
    }
  });
}

// The game folder, opened once for the run, with the engine's own folder in it. A link or a file
// standing where the engine folder goes is removed, never followed.
Stage open_game_folder(InstallRun& run) {
  std::error_code ec;
  std::filesystem::create_directories(run.game_dir, ec);
  if (ec) return err(InstallError::disk(Error::io(ec), run.game_dir.string()));
  run.root = open_folder(run.game_dir);
  if (!run.root.valid()) return err(InstallError::disk_at(run.game_dir.string(), errno));
  // On a full volume the engine folder waits until the run needs it: there is no record or
  // partial download in it yet, and the plan tells how many bytes are short.
  if (auto made = open_engine_folder(run); !made && !made.error().disk_full()) return made;
  return {};
}

// Which previous files the new build still lists; the others leave it.
void sort_previous_fates(InstallRun& run) {
  run.previous_fate.assign(run.previous_files.size(), PreviousFate::kDeparted);
  for (const std::uint32_t at : run.recorded_of) {
    if (at != kNotRecorded) run.previous_fate[at] = PreviousFate::kListed;
  }
}

// On a disk that merges names (letter case, trailing dots), a path that left the build may be
// the very file a new path of the same folded name is: removed after the new build is placed, it
// would take the new file with it, and no file number tells the two apart (a FUSE disk gives each
// spelling its own). Such a path goes now, before anything is placed, and the new paths it may
// have been are checked again: where it was the same file, that file is fetched anew under its new
// name. It is never removed later, whatever happens to it now; only the folders it leaves empty go.
Stage remove_merged_departures(InstallRun& run, const EntryLookup& at_entry, bool quick) {
  sort_previous_fates(run);
  const std::vector<FileEntry>& files = run.manifest.files;
  const std::span<const RecordedFile> recorded_files(run.previous_files);
  // What an earlier run placed that neither this build nor the record names.
  if (!run.placing.empty()) {
    std::unordered_set<std::string_view> listed;
    for (const FileEntry& entry : files) listed.insert(entry.path);
    for (std::string& path : run.placing) {
      if (!listed.contains(path) && !find_recorded(recorded_files, path)) run.leftovers.push_back(std::move(path));
    }
    run.placing.clear();
  }

  struct Departure {
    std::size_t at;  // in previous_files, or in leftovers
    bool leftover;
  };
  std::unordered_map<std::string, std::vector<Departure>> departed_by_fold;
  for (std::size_t at = 0; at < run.previous_files.size(); ++at) {
    if (run.previous_fate[at] == PreviousFate::kDeparted) {
      departed_by_fold[fold_path(run.previous_files[at].path)].push_back({at, false});
    }
  }
  for (std::size_t at = 0; at < run.leftovers.size(); ++at) {
    departed_by_fold[fold_path(run.leftovers[at])].push_back({at, true});
  }
  if (departed_by_fold.empty()) return {};

  std::vector<bool> leftover_merged(run.leftovers.size(), false);
  std::string name;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto merged = departed_by_fold.find(fold_path(files[i].path));
    if (merged == departed_by_fold.end()) continue;
    for (const Departure& departure : merged->second) {
      if (departure.leftover ? leftover_merged[departure.at]
                             : run.previous_fate[departure.at] != PreviousFate::kDeparted) {
        continue;
      }
      if (departure.leftover) {
        leftover_merged[departure.at] = true;
      } else {
        run.previous_fate[departure.at] = PreviousFate::kCleared;
      }
      const std::string_view path =
          departure.leftover ? std::string_view(run.leftovers[departure.at]) : run.previous_files[departure.at].path;
      if (!is_safe_path(path)) continue;
      const ports::UniqueFd parent = open_parent_beneath(run.root.get(), path, name);
      struct stat st;
      if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          S_ISDIR(st.st_mode)) {
        continue;
      }
      if (auto marked = mark_unfinished(run); !marked) return marked;
      // Its folders stay until the end: the new path may go into one of them by another spelling,
      // which a FUSE disk's kernel cache may still take for a folder of its own.
      if (::unlinkat(parent.get(), name.c_str(), 0) == 0 && !departure.leftover) ++run.report.removed_files;
    }
    const std::uint32_t recorded_at = run.recorded_of[i];
    const RecordedFile* recorded = recorded_at == kNotRecorded ? nullptr : &recorded_files[recorded_at];
    const auto stamp =
        at_entry(i, files[i], [&](int dir, const char* last) { return measure_file(dir, last, files[i]); });
    run.checked[i] = stamp ? at_entry(i, files[i],
                                      [&](int dir, const char* last) {
                                        return confirm_file(dir, last, files[i], *stamp, recorded, quick);
                                      })
                           : std::nullopt;
  }
  for (std::size_t at = run.leftovers.size(); at-- > 0;) {
    if (!leftover_merged[at]) continue;
    run.merged_leftovers.push_back(std::move(run.leftovers[at]));
    run.leftovers.erase(run.leftovers.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return {};
}

}  // namespace

Stage open_engine_folder(InstallRun& run) {
  if (run.engine.valid()) return {};
  const ports::UniqueFd engine = make_dirs_beneath(run.root.get(), kEngineFolder);
  if (engine.valid()) run.engine.reset(::openat(engine.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!run.engine.valid()) return err(InstallError::disk_at(std::string(kEngineFolder), errno));
  return {};
}

Stage check_manifest_stage(const InstallRun& run) {
  const PathLimits limits{.name_max = longest_name(run.game_dir)};
  if (auto files = check_manifest_files(run.manifest.files, limits); !files) return files;
  return check_manifest_executable(run.manifest.executable, limits);
}

Stage check_files_stage(InstallRun& run) {
  if (auto opened = open_game_folder(run); !opened) return opened;
  run.placing = read_placing(run.engine.get());

  // The page hears "checking" before any file is looked at.
  const std::vector<FileEntry>& files = run.manifest.files;
  run.reporter.emplace(run.options.rate_limit, std::move(run.progress), files.size(), run.clock);
  run.reporter->emit_progress(true);

  const EntryLookup at_entry(run.root.get(), files);
  run.checked.reserve(files.size());
  prepare_for_writing(run.checked.data(), files.size() * sizeof(run.checked[0]));
  run.checked.assign(files.size(), std::nullopt);
  const auto cancelled = [&run] { return run.cancel.load(std::memory_order_relaxed); };
  // Every file's length and time first: that walk needs nothing of the previous record, which may
  // still be on its way.
  for_each_entry(files.size(), cancelled, [&](std::size_t i) {
    run.checked[i] =
        at_entry(i, files[i], [&](int dir, const char* name) { return measure_file(dir, name, files[i]); });
  });

  run.previous = run.previous_record.get();
  const std::span<const RecordedFile> recorded_files =
      run.previous ? std::span<const RecordedFile>(run.previous->files) : std::span<const RecordedFile>();
  const bool quick = !run.options.verify;
  run.recorded_of.reserve(files.size());
  prepare_for_writing(run.recorded_of.data(), files.size() * sizeof(run.recorded_of[0]));
  run.recorded_of.assign(files.size(), kNotRecorded);
  for_each_entry(files.size(), cancelled, [&](std::size_t i) {
    const RecordedFile* recorded = find_recorded(recorded_files, files[i].path, i);
    if (recorded) run.recorded_of[i] = static_cast<std::uint32_t>(recorded - recorded_files.data());
    if (const auto& stamp = run.checked[i]) {
      run.checked[i] = at_entry(i, files[i], [&](int dir, const char* name) {
        return confirm_file(dir, name, files[i], *stamp, recorded, quick);
      });
    }
    run.reporter->add_checked_file();
    run.reporter->emit_progress(false);
  });

  if (run.previous) run.previous_files = std::move(run.previous->files);
  // Nothing on disk has changed yet: the record stays as it was.
  if (cancelled()) return err(InstallError::cancelled());
  return remove_merged_departures(run, at_entry, quick);
}

Stage mark_unfinished(InstallRun& run) {
  if (run.marked_unfinished) return {};
  // A record that already says unfinished says it still.
  if (run.previous && run.previous->complete) {
    auto saved = save_state(*run.previous, run.previous_files, false, run.engine.get(), run.save_text);
    if (!saved) {
      run.record_unwritten = run.save_text.size();
      return saved;
    }
  }
  run.marked_unfinished = true;
  return {};
}

}  // namespace pelmoran::core

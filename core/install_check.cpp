// The run's checks before anything is fetched: the manifest's own paths, then every file on disk.
#include <fcntl.h>

#include <future>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/install_run.h"
#include "core/path_conflicts.h"
#include "core/paths.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

// Looks up each entry relative to the game folder (every path passed the manifest check), which
// is the joined path without building it.
class EntryLookup {
 public:
  explicit EntryLookup(const std::filesystem::path& game_dir)
      : game_dir_(game_dir), root_(::open(game_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

  template <class Use>
  std::optional<FileStamp> operator()(const FileEntry& entry, Use&& use) const {
    if (root_.valid()) return use(root_.get(), entry.path.c_str());
    const auto joined = safe_join(game_dir_, entry.path);
    return joined ? use(AT_FDCWD, joined->c_str()) : std::optional<FileStamp>{};
  }

 private:
  const std::filesystem::path& game_dir_;
  ports::UniqueFd root_;
};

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

// The previous record says from now on that an install is under way. The save runs beside the
// rest of the file check, which only reads: nothing changes on disk before it has succeeded.
std::future<Result<void>> save_unfinished(std::optional<InstallState>& previous, InstallRun& run,
                                          std::atomic<bool>& failed) {
  if (!previous) return {};
  previous->complete = false;
  return std::async(std::launch::async, [&previous, &run, &failed]() -> Result<void> {
    auto saved = save_state(*previous, run.game_dir, run.state_text);
    if (!saved) failed.store(true, std::memory_order_relaxed);
    return saved;
  });
}

}  // namespace

Stage check_manifest_stage(const InstallRun& run) {
  // Every path must stay under the game folder, and name one content: a path listed twice with
  // two contents could never be installed.
  for (const auto& entry : run.manifest.files) {
    if (!is_safe_path(entry.path)) return err(InstallError::bad_path(entry.path));
  }
  if (const FileEntry* twice = path_with_two_contents(run.manifest.files)) return err(InstallError::bad_path(twice->path));
  return {};
}

Stage check_files_stage(InstallRun& run) {
  // Reading the previous record only reads, and on a large build it is the longest step of a
  // quick re-check, so it runs while the files are measured.
  auto loading = std::async(std::launch::async, [&run] { return load_state(run.game_dir, run.state_text); });
  std::error_code ec;
  std::filesystem::create_directories(state_dir(run.game_dir), ec);
  if (ec) return err(InstallError::disk(Error::io(ec)));

  // The page hears "checking" before any file is looked at.
  const std::vector<FileEntry>& files = run.manifest.files;
  run.reporter.emplace(run.options.rate_limit, std::move(run.progress), files.size(), run.clock);
  run.reporter->emit_progress(true);

  // The length and last-write time of every file: on a large build most of the check's work.
  const EntryLookup at_entry(run.game_dir);
  run.checked.assign(files.size(), std::nullopt);
  const auto cancelled = [&run] { return run.cancel.load(std::memory_order_relaxed); };
  for_each_entry(files.size(), cancelled, [&](std::size_t i) {
    run.checked[i] = at_entry(files[i], [&](int dir, const char* path) { return stat_entry_at(dir, path, files[i]); });
  });

  std::optional<InstallState> previous = loading.get();
  std::atomic<bool> save_failed{false};
  std::future<Result<void>> first_save = save_unfinished(previous, run, save_failed);
  static const std::map<std::string, LocalFile> kNoFiles;
  const auto& recorded_files = previous ? previous->files : kNoFiles;

  const bool quick = !run.options.verify;
  const auto stop = [&] { return cancelled() || save_failed.load(std::memory_order_relaxed); };
  for_each_entry(files.size(), stop, [&](std::size_t i) {
    if (auto& stamp = run.checked[i]) {
      const auto it = recorded_files.find(files[i].path);
      const LocalFile* recorded = it != recorded_files.end() ? &it->second : nullptr;
      stamp = at_entry(files[i], [&](int dir, const char* path) {
        return confirm_file_at(dir, path, files[i], *stamp, recorded, quick);
      });
    }
    run.reporter->add_checked_file();
    run.reporter->emit_progress(false);
  });

  if (first_save.valid()) {
    if (auto saved = first_save.get(); !saved) return err(InstallError::disk(saved.error()));
  }
  if (previous) run.previous_files = std::move(previous->files);
  if (cancelled()) return err(InstallError::cancelled());
  return {};
}

}  // namespace pelmoran::core

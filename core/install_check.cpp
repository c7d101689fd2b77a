// The run's checks before anything is fetched: the manifest's own paths, then every file on disk.

#include <future>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/beneath.h"
#include "core/entry_lookup.h"
#include "core/install_run.h"
#include "core/large_buffer.h"
#include "core/manifest_rules.h"
#include "core/paths.h"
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

// The previous record says from now on that an install is under way. The save runs beside the
// rest of the check and the plan, which only read: nothing on disk changes before it succeeded.
// It holds the table's memory, which stays where it is when the table moves to previous_files.
std::future<Result<void, InstallError>> save_unfinished(InstallRun& run) {
  if (!run.previous) return {};
  const std::span<const RecordedFile> files(run.previous->files);
  return std::async(std::launch::async, [&run, files]() -> Result<void, InstallError> {
    auto saved = save_state(*run.previous, files, false, run.game_dir, run.save_text);
    if (!saved) run.first_save_failed.store(true, std::memory_order_relaxed);
    return saved;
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
  if (!make_dirs_beneath(run.root.get(), kEngineFolder).valid()) {
    return err(InstallError::disk_at(std::string(kEngineFolder), errno));
  }
  return {};
}

}  // namespace

Stage check_manifest_stage(const InstallRun& run) {
  const PathLimits limits{.name_max = longest_name(run.game_dir)};
  if (auto files = check_manifest_files(run.manifest.files, limits); !files) return files;
  return check_manifest_executable(run.manifest.executable, limits);
}

Stage check_files_stage(InstallRun& run) {
  if (auto opened = open_game_folder(run); !opened) return opened;

  // The page hears "checking" before any file is looked at.
  const std::vector<FileEntry>& files = run.manifest.files;
  run.reporter.emplace(run.options.rate_limit, std::move(run.progress), files.size(), run.clock);
  run.reporter->emit_progress(true);

  // The previous record says from now on that an install is under way; it is saved beside the
  // check, which only reads.
  run.previous = run.previous_record.get();
  run.first_save = save_unfinished(run);

  const EntryLookup at_entry(run.root.get(), files);
  const std::span<const RecordedFile> recorded_files =
      run.previous ? std::span<const RecordedFile>(run.previous->files) : std::span<const RecordedFile>();
  const bool quick = !run.options.verify;
  run.checked.reserve(files.size());
  advise_huge_pages(run.checked.data(), files.size() * sizeof(run.checked[0]));
  run.checked.assign(files.size(), std::nullopt);
  run.recorded_of.assign(files.size(), kNotRecorded);
  const auto cancelled = [&run] { return run.cancel.load(std::memory_order_relaxed); };
  const auto stop = [&] { return cancelled() || run.first_save_failed.load(std::memory_order_relaxed); };
  for_each_entry(files.size(), stop, [&](std::size_t i) {
    const RecordedFile* recorded = find_recorded(recorded_files, files[i].path);
    if (recorded) run.recorded_of[i] = static_cast<std::uint32_t>(recorded - recorded_files.data());
    run.checked[i] = at_entry(i, files[i], [&](int dir, const char* name) {
      return check_file_at(dir, name, files[i], recorded, quick);
    });
    run.reporter->add_checked_file();
    run.reporter->emit_progress(false);
  });

  if (run.previous) run.previous_files = std::move(run.previous->files);
  if (cancelled()) {
    if (auto saved = first_save_stage(run); !saved) return saved;
    return err(InstallError::cancelled());
  }
  return {};
}

Stage first_save_stage(InstallRun& run) {
  if (!run.first_save.valid()) return {};
  return run.first_save.get();
}

}  // namespace pelmoran::core

// The run's checks before anything is fetched: the manifest's own paths, then every file on disk.
#include <fcntl.h>

#include <chrono>
#include <future>
#include <string_view>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/beneath.h"
#include "core/install_run.h"
#include "core/large_buffer.h"
#include "core/manifest_rules.h"
#include "core/paths.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

// Each entry's folder opened once below the game folder, never through a link, and the entry
// looked up there by its last name (no link followed either): a file behind a link is never the
// build's file. Folders are opened on the pool; entries of one folder share its descriptor.
class EntryLookup {
 public:
  EntryLookup(int root, const std::vector<FileEntry>& files) : folder_of_(files.size()) {
    std::unordered_map<std::string_view, std::uint32_t> index;
    std::vector<std::string_view> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto [it, fresh] = index.try_emplace(parent_of(files[i].path), static_cast<std::uint32_t>(folders.size()));
      if (fresh) folders.push_back(it->first);
      folder_of_[i] = it->second;
    }
    fds_.resize(folders.size());
    tbb::parallel_for(std::size_t{0}, folders.size(), [&](std::size_t f) {
      fds_[f] = open_beneath(root, folders[f], O_PATH | O_DIRECTORY);
    });
  }

  template <class Use>
  std::optional<FileStamp> operator()(std::size_t i, const FileEntry& entry, Use&& use) const {
    const int folder = fds_[folder_of_[i]].get();
    if (folder < 0) return std::nullopt;
    return use(folder, entry.path.c_str() + (entry.path.size() - name_of(entry.path).size()));
  }

 private:
  std::vector<std::uint32_t> folder_of_;
  std::vector<ports::UniqueFd> fds_;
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

// The game folder, opened once for the run, with the engine's own folder in it. A link or a file
// standing where the engine folder goes is removed, never followed.
Stage open_game_folder(InstallRun& run) {
  std::error_code ec;
  std::filesystem::create_directories(run.game_dir, ec);
  if (ec) return err(InstallError::disk(Error::io(ec)));
  run.root = open_folder(run.game_dir);
  if (!run.root.valid()) return err(InstallError::disk_at("", errno));
  if (!make_dirs_beneath(run.root.get(), kEngineFolder).valid()) {
    return err(InstallError::disk_at(std::string(kEngineFolder), errno));
  }
  return {};
}

}  // namespace

Stage check_manifest_stage(const InstallRun& run) { return check_manifest_files(run.manifest.files); }

Stage check_files_stage(InstallRun& run) {
  if (auto opened = open_game_folder(run); !opened) return opened;

  // The page hears "checking" before any file is looked at.
  const std::vector<FileEntry>& files = run.manifest.files;
  run.reporter.emplace(run.options.rate_limit, std::move(run.progress), files.size(), run.clock);
  run.reporter->emit_progress(true);

  // The previous record is saved again as unfinished as soon as it is read, beside the check.
  std::optional<InstallState> previous;
  std::atomic<bool> save_failed{false};
  std::future<Result<void>> first_save;
  const auto take_record = [&] {
    previous = run.previous_record.get();
    first_save = save_unfinished(previous, run, save_failed);
  };
  if (run.previous_record.wait_for(std::chrono::seconds(0)) == std::future_status::ready) take_record();

  // The length and last-write time of every file: on a large build most of the check's work.
  const EntryLookup at_entry(run.root.get(), files);
  run.checked.reserve(files.size());
  advise_huge_pages(run.checked.data(), files.size() * sizeof(run.checked[0]));
  run.checked.assign(files.size(), std::nullopt);
  const auto cancelled = [&run] { return run.cancel.load(std::memory_order_relaxed); };
  const auto stop = [&] { return cancelled() || save_failed.load(std::memory_order_relaxed); };
  for_each_entry(files.size(), stop, [&](std::size_t i) {
    run.checked[i] = at_entry(i, files[i], [&](int dir, const char* name) { return stat_entry_at(dir, name, files[i]); });
  });

  if (run.previous_record.valid()) take_record();
  static const std::map<std::string, LocalFile> kNoFiles;
  const auto& recorded_files = previous ? previous->files : kNoFiles;
  const bool quick = !run.options.verify;
  for_each_entry(files.size(), stop, [&](std::size_t i) {
    if (auto& stamp = run.checked[i]) {
      const auto it = recorded_files.find(files[i].path);
      const LocalFile* recorded = it != recorded_files.end() ? &it->second : nullptr;
      stamp = at_entry(i, files[i], [&](int dir, const char* name) {
        return confirm_file_at(dir, name, files[i], *stamp, recorded, quick);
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

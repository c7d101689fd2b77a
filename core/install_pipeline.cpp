#include "core/install_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/file_check.h"
#include "core/install_state.h"
#include "core/path_conflicts.h"
#include "core/paths.h"
#include "core/signature.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<std::uint64_t> volume_free_space(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto space = std::filesystem::space(dir, ec);
  if (ec) return std::nullopt;
  return space.available;
}

Result<InstallReport, InstallError> run_install(const std::filesystem::path& game_dir, const Manifest& manifest,
                                                ProgressCallback progress, HttpClient& client,
                                                const InstallOptions& options, const std::atomic<bool>& cancel,
                                                const InstallEnvironment& env) {
  InstallClock& clock = env.clock != nullptr ? *env.clock : system_install_clock();

  // Reading the previous record only reads, and on a large build it is the longest step of a
  // quick re-check, so it runs while the manifest is checked. The text stays in `state_text`,
  // whose memory both saves of the run reuse.
  std::string state_text;
  auto loading = std::async(std::launch::async, [&] { return load_state(game_dir, state_text); });

  // 1. Signature.
  if (options.public_key) {
    if (auto checked = verify_manifest(manifest, *options.public_key); !checked) {
      return err(InstallError::signature(checked.error()));
    }
  } else if (!options.allow_unsigned) {
    return err(InstallError::no_platform_key());
  }

  // 2. Every path must stay under the game folder before anything is touched, and name one
  // content: a path listed twice with two contents could never be installed.
  for (const auto& entry : manifest.files) {
    if (!is_safe_path(entry.path)) return err(InstallError::bad_path(entry.path));
  }
  if (const FileEntry* twice = path_with_two_contents(manifest.files)) return err(InstallError::bad_path(twice->path));

  // 3. Engine folder.
  const std::filesystem::path engine_dir = state_dir(game_dir);
  {
    std::error_code ec;
    std::filesystem::create_directories(engine_dir, ec);
    if (ec) return err(InstallError::disk(Error::io(ec)));
  }

  // 5. Reporter: the page hears "checking" before any file is looked at.
  const std::size_t count = manifest.files.size();
  ProgressReporter reporter(options.rate_limit, std::move(progress), count, clock);
  reporter.emit_progress(true);

  // The length and last-write time of every file, read while the previous record may still be
  // loading: on a large build they are most of the file check's work, and reading them changes
  // nothing. Paths are looked up relative to the game folder (every one passed step 2), which is
  // the joined path without building it.
  ports::UniqueFd root(::open(game_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto at_entry = [&](const FileEntry& entry, auto&& use) {
    if (root.valid()) return use(root.get(), entry.path.c_str());
    const auto joined = safe_join(game_dir, entry.path);
    return joined ? use(AT_FDCWD, joined->c_str()) : std::optional<FileStamp>{};
  };
  std::vector<std::optional<FileStamp>> checked(count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      if (cancel.load(std::memory_order_relaxed)) return;
      const FileEntry& entry = manifest.files[i];
      checked[i] = at_entry(entry, [&](int dir, const char* path) { return stat_entry_at(dir, path, entry); });
    }
  });

  // 4. The previous record now says that an install is under way. The save runs beside the rest
  // of the file check, which only reads; nothing is changed on disk before the save has succeeded.
  std::optional<InstallState> previous = loading.get();
  std::atomic<bool> first_save_failed{false};
  std::future<Result<void>> first_save;  // declared last: its end waits for the save
  if (previous) {
    previous->complete = false;
    first_save = std::async(std::launch::async, [&]() -> Result<void> {
      auto saved = save_state(*previous, game_dir, state_text);
      if (!saved) first_save_failed.store(true, std::memory_order_relaxed);
      return saved;
    });
  }
  static const std::map<std::string, LocalFile> kNoFiles;
  const std::map<std::string, LocalFile>& recorded_files = previous ? previous->files : kNoFiles;

  // 6. Check every file on the data-parallel pool; results stay in manifest order.
  const bool quick = !options.verify;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      if (cancel.load(std::memory_order_relaxed) || first_save_failed.load(std::memory_order_relaxed)) return;
      if (checked[i]) {
        const FileEntry& entry = manifest.files[i];
        const auto it = recorded_files.find(entry.path);
        const LocalFile* recorded = it != recorded_files.end() ? &it->second : nullptr;
        checked[i] = at_entry(entry, [&](int dir, const char* path) {
          return confirm_file_at(dir, path, entry, *checked[i], recorded, quick);
        });
      }
      reporter.add_checked_file();
      reporter.emit_progress(false);
    }
  });

  if (first_save.valid()) {
    if (auto saved = first_save.get(); !saved) return err(InstallError::disk(saved.error()));
  }
  std::map<std::string, LocalFile> previous_files;
  if (previous) previous_files = std::move(previous->files);
  previous.reset();

  // 7.
  if (cancel.load(std::memory_order_relaxed)) return err(InstallError::cancelled());

  // 8. Plan: group what must be fetched by content; keep what checked out.
  InstallReport report;
  std::vector<ContentGroup> groups;
  std::unordered_map<std::string_view, std::size_t> group_index;
  for (std::size_t i = 0; i < count; ++i) {
    const FileEntry& entry = manifest.files[i];
    if (checked[i]) continue;
    if (auto it = previous_files.find(entry.path); it != previous_files.end() && it->second.sha256 == entry.sha256) {
      report.repaired.push_back(entry.path);
    }
    auto [slot, fresh] = group_index.try_emplace(entry.sha256, groups.size());
    if (fresh) groups.push_back(ContentGroup{entry.sha256, {}});
    groups[slot->second].entries.push_back(entry);
  }
  // The kept files in manifest order; a repeated path takes the later entry. With the repaired
  // list complete, a kept path's previous record is not needed any more: its map node moves
  // over and takes the new values, so a re-check allocates nothing per file. Step 13 only
  // looks at previous paths the manifest does not list, which are never moved.
  std::map<std::string, LocalFile> new_files;
  for (std::size_t i = 0; i < count; ++i) {
    if (!checked[i]) continue;
    const FileEntry& entry = manifest.files[i];
    if (auto node = previous_files.extract(entry.path)) {
      // The first kept entry of its path (a later one finds no node), so the path is new here.
      node.mapped().size = checked[i]->size;
      node.mapped().sha256 = entry.sha256;
      node.mapped().mtime = checked[i]->mtime;
      new_files.insert(new_files.end(), std::move(node));
    } else {
      new_files.insert_or_assign(entry.path, LocalFile{checked[i]->size, entry.sha256, checked[i]->mtime});
    }
  }
  checked.clear();
  checked.shrink_to_fit();

  // 9. Bytes needed: shared content counts once.
  std::uint64_t need = 0;
  for (const auto& group : groups) need = saturating_add(need, group.entries.front().size);
  reporter.set_download_total_bytes(need);

  // 10. Free space.
  if (need > 0) {
    const auto free = env.free_space ? env.free_space(game_dir) : volume_free_space(game_dir);
    if (free && *free < saturating_add(need, kFreeSpaceMargin)) return err(InstallError::no_space(need, *free));
  }

  // 11. Downloads.
  const std::filesystem::path staging_dir = engine_dir / "tmp";
  if (!groups.empty()) {
    if (!manifest.cdn) return err(InstallError::network("manifest has no CDN link"));
    reporter.set_phase(InstallPhase::Downloading);
    {
      std::error_code ec;
      std::filesystem::create_directories(staging_dir, ec);
      if (ec) return err(InstallError::disk(Error::io(ec)));
    }
    group_index.clear();
    report.removed_files += clear_blocking_entries(game_dir, groups, manifest.files, previous_files);
    const DownloadContext context{*manifest.cdn, staging_dir,   client, options, reporter, cancel,
                                  game_dir,      options.concurrency, clock, env.on_retry};
    auto outcomes = download_groups(std::move(groups), context);
    for (auto& outcome : outcomes) {
      if (!outcome) return err(std::move(outcome).error());
      for (auto& [path, file] : outcome.value()) {
        ++report.downloaded_files;
        new_files.insert_or_assign(std::move(path), std::move(file));
      }
    }
    report.downloaded_bytes = reporter.downloaded_bytes();
  }

  // 12.
  reporter.set_phase(InstallPhase::Finalizing);

  // 13. Files that left the build.
  if (!previous_files.empty()) {
    std::unordered_set<std::string_view> current;
    current.reserve(count);
    for (const auto& entry : manifest.files) current.insert(entry.path);
    // On a file system that ignores case, an old path may name a file of the new build.
    std::unordered_multimap<std::string, std::string_view> by_lower;
    bool lower_built = false;
    for (const auto& [path, file] : previous_files) {
      if (current.contains(path)) continue;
      const auto joined = safe_join(game_dir, path);
      if (!joined) continue;
      if (!lower_built) {
        for (const auto& entry : manifest.files) by_lower.emplace(ascii_lower(entry.path), entry.path);
        lower_built = true;
      }
      bool shared = false;
      const auto [first, last] = by_lower.equal_range(ascii_lower(path));
      for (auto it = first; it != last && !shared; ++it) {
        if (auto other = safe_join(game_dir, it->second)) shared = same_file(*joined, *other);
      }
      if (shared) continue;
      if (::unlink(joined->c_str()) == 0) {
        ++report.removed_files;
        prune_empty_dirs(game_dir, *joined);
      }
    }
  }

  previous_files.clear();  // not needed any more; the save below builds a large text

  // 14. Staging folder; any failure is left alone.
  {
    std::error_code ignored;
    std::filesystem::remove_all(staging_dir, ignored);
  }

  // 15.
  if (!safe_join(game_dir, manifest.executable)) return err(InstallError::bad_path(manifest.executable));

  // 16.
  InstallState state;
  state.game = manifest.game;
  state.branch = manifest.branch;
  state.build_id = manifest.build_id;
  state.version = manifest.version;
  state.executable = manifest.executable;
  state.args = manifest.args;
  state.files = std::move(new_files);
  state.complete = true;
  if (auto saved = save_state(state, game_dir, state_text); !saved) return err(InstallError::disk(saved.error()));

  // 17.
  reporter.set_phase(InstallPhase::Done);
  return report;
}

}  // namespace pelmoran::core

// The run's plan and its downloads: what is kept, what is fetched once per content, and placed.
#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "core/beneath.h"
#include "core/install_run.h"
#include "core/path_conflicts.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

// The kept files in manifest order; a repeated path takes the later entry. With the repaired
// list complete, a kept path's previous record is not needed any more: its map node moves over
// and takes the new values, so a re-check allocates nothing per file. The removal of departed
// files only looks at previous paths the manifest does not list, which are never moved.
void keep_checked_files(InstallRun& run) {
  for (std::size_t i = 0; i < run.checked.size(); ++i) {
    const auto& stamp = run.checked[i];
    if (!stamp) continue;
    const FileEntry& entry = run.manifest.files[i];
    if (auto node = run.previous_files.extract(entry.path)) {
      // The first kept entry of its path (a later one finds no node), so the path is new here.
      // A file the saved record names as it is now was flushed before that record was saved.
      LocalFile& file = node.mapped();
      if (file.size != stamp->size || file.sha256 != entry.sha256 || file.mtime != stamp->mtime) run.unflushed = true;
      file.size = stamp->size;
      file.sha256 = entry.sha256;  // into the string's own memory
      file.mtime = stamp->mtime;
      run.new_files.insert(run.new_files.end(), std::move(node));
    } else {
      run.unflushed = true;
      run.new_files.insert_or_assign(entry.path, LocalFile{stamp->size, entry.sha256, stamp->mtime});
    }
  }
}

}  // namespace

void plan_stage(InstallRun& run) {
  std::unordered_map<std::string_view, std::size_t> group_index;
  for (std::size_t i = 0; i < run.checked.size(); ++i) {
    const FileEntry& entry = run.manifest.files[i];
    if (run.checked[i]) continue;
    if (auto it = run.previous_files.find(entry.path); it != run.previous_files.end() && it->second.sha256 == entry.sha256) {
      run.report.repaired.push_back(entry.path);
    }
    auto [slot, fresh] = group_index.try_emplace(entry.sha256, run.groups.size());
    if (fresh) run.groups.push_back(ContentGroup{entry.sha256, {}});
    run.groups[slot->second].entries.push_back(entry);
  }
  keep_checked_files(run);
  run.checked.clear();
  run.checked.shrink_to_fit();

  for (const auto& group : run.groups) run.need = saturating_add(run.need, group.entries.front().size);
  run.reporter->set_download_total_bytes(run.need);
}

Stage download_stage(InstallRun& run) {
  if (run.groups.empty()) return {};
  if (!run.manifest.cdn) return err(InstallError::network("manifest has no CDN link"));
  run.reporter->set_phase(InstallPhase::Downloading);
  // Made below the game folder without following a link, so the path names this folder.
  const std::string staging = std::string(kEngineFolder) + "/tmp";
  if (!make_dirs_beneath(run.root.get(), staging).valid()) return err(InstallError::disk_at(staging, errno));
  const std::filesystem::path staging_dir = run.game_dir / staging;
  run.unflushed = true;

  run.report.removed_files += clear_blocking_entries(run.game_dir, run.groups, run.manifest.files, run.previous_files);
  const DownloadContext context{*run.manifest.cdn, staging_dir,   run.client,          run.options,
                                *run.reporter,     run.cancel,    run.game_dir,        run.options.concurrency,
                                run.clock,         run.env.on_retry};
  auto outcomes = download_groups(std::move(run.groups), context);
  for (auto& outcome : outcomes) {
    if (!outcome) return err(std::move(outcome).error());
    for (auto& [path, file] : outcome.value()) {
      ++run.report.downloaded_files;
      run.new_files.insert_or_assign(std::move(path), std::move(file));
    }
  }
  run.report.downloaded_bytes = run.reporter->downloaded_bytes();
  return {};
}

}  // namespace pelmoran::core

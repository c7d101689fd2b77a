// The run's downloads: the staging folder, what stands in the way cleared, every content group
// fetched and placed, and the placed files taken into the new record.
#include <algorithm>
#include <cerrno>
#include <string>

#include "core/beneath.h"
#include "core/install_run.h"
#include "core/path_conflicts.h"
#include "core/paths.h"
#include "core/placing.h"

namespace pelmoran::core {

Stage download_stage(InstallRun& run) {
  if (run.groups.empty()) return {};
  if (!run.manifest.cdn) return err(InstallError::network("manifest has no CDN link"));
  run.reporter->set_phase(InstallPhase::Downloading);
  if (auto engine = open_engine_folder(run); !engine) return engine;
  if (auto marked = mark_unfinished(run); !marked) return marked;
  // Made in the engine folder the run holds, without following a link, and used through this
  // descriptor.
  const std::string staging = std::string(kEngineFolder) + "/tmp";
  const ports::UniqueFd staging_fd = make_dirs_beneath(run.engine.get(), "tmp");
  if (!staging_fd.valid()) return err(InstallError::disk_at(staging, errno));
  run.unflushed = true;

  // Known before the first file is placed: what this run places and what an earlier run placed and
  // this one has not removed yet, for a next run should this one be stopped.
  std::vector<std::string> placing = run.leftovers;
  placing.insert(placing.end(), run.merged_leftovers.begin(), run.merged_leftovers.end());
  for (const auto& group : run.groups) {
    for (const FileEntry& entry : group.entries) placing.push_back(entry.path);
  }
  std::sort(placing.begin(), placing.end());
  placing.erase(std::unique(placing.begin(), placing.end()), placing.end());
  if (auto saved = save_placing(run.engine.get(), placing); !saved) return saved;

  run.report.removed_files += clear_blocking_entries(run.root.get(), run.groups, run.previous_files, run.previous_fate);
  const DownloadContext context{.cdn = *run.manifest.cdn,
                                .staging = staging_fd.get(),
                                .client = run.client,
                                .options = run.options,
                                .reporter = *run.reporter,
                                .cancel = run.cancel,
                                .root = run.root.get(),
                                .concurrency = run.options.concurrency,
                                .clock = run.clock,
                                .on_retry = run.env.on_retry,
                                .written = &run.written};
  run.placed = download_groups(std::move(run.groups), context);
  for (auto& outcome : run.placed) {
    if (!outcome) return err(std::move(outcome).error());
    for (const auto& [path, file] : outcome.value()) {
      ++run.report.downloaded_files;
      run.new_files.push_back(RecordedFile{path, file.size, file.sha256, file.mtime});
    }
  }
  run.report.downloaded_bytes = run.reporter->downloaded_bytes();
  return {};
}

}  // namespace pelmoran::core

// The run's plan: what is kept, what is fetched once per content, what counts as repaired.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/install_run.h"
#include "core/large_buffer.h"

namespace pelmoran::core {
namespace {

// Whether some kept file is not as the saved record names it. A file that the saved record names
// as it is now was flushed before that record was saved.
bool kept_files_unrecorded(const InstallRun& run) {
  for (std::size_t i = 0; i < run.checked.size(); ++i) {
    const auto& stamp = run.checked[i];
    if (!stamp) continue;
    const std::uint32_t at = run.recorded_of[i];
    if (at == kNotRecorded) return true;
    const RecordedFile& recorded = run.previous_files[at];
    if (recorded.size != stamp->size || recorded.sha256 != run.manifest.files[i].sha256 ||
        recorded.mtime != stamp->mtime) {
      return true;
    }
  }
  return false;
}

// The kept files in manifest order, as views into the manifest: nothing is allocated per file.
void keep_checked_files(InstallRun& run) {
  run.new_files.reserve(run.checked.size());
  prepare_for_writing(run.new_files.data(), run.checked.size() * sizeof(RecordedFile));
  for (std::size_t i = 0; i < run.checked.size(); ++i) {
    const auto& stamp = run.checked[i];
    if (!stamp) continue;
    const FileEntry& entry = run.manifest.files[i];
    run.new_files.push_back(RecordedFile{entry.path, stamp->size, entry.sha256, stamp->mtime});
  }
}

}  // namespace

void plan_stage(InstallRun& run) {
  std::unordered_map<std::string_view, std::size_t> group_index;
  for (std::size_t i = 0; i < run.checked.size(); ++i) {
    const FileEntry& entry = run.manifest.files[i];
    if (run.checked[i]) continue;
    if (const std::uint32_t at = run.recorded_of[i];
        at != kNotRecorded && run.previous_files[at].sha256 == entry.sha256) {
      run.report.repaired.push_back(entry.path);
    }
    auto [slot, fresh] = group_index.try_emplace(entry.sha256, run.groups.size());
    if (fresh) run.groups.push_back(ContentGroup{entry.sha256, {}});
    run.groups[slot->second].entries.push_back(entry);
  }
  run.unflushed = kept_files_unrecorded(run);

  // The bar counts each content once, as it is downloaded once. The disk takes what is left to
  // download of it (a partial download resumes) and a copy at each further path: the first path
  // is the download itself, renamed into place.
  find_partial_downloads(run.engine.get(), run.groups);
  for (const auto& group : run.groups) {
    const std::uint64_t size = group.entries.front().size;
    run.need = saturating_add(run.need, size);
    run.to_write = saturating_add(run.to_write, size - group.on_disk);
    for (std::size_t i = 1; i < group.entries.size(); ++i) run.to_write = saturating_add(run.to_write, size);
  }
  run.reporter->set_download_total_bytes(run.need);

  // Nothing to fetch, nothing to remove, every file as the complete previous record has it, for
  // the same build: that record is already the new one.
  const bool all_listed = std::all_of(run.previous_fate.begin(), run.previous_fate.end(),
                                      [](PreviousFate fate) { return fate == PreviousFate::kListed; });
  run.record_current = run.previous && run.previous->complete && run.groups.empty() && !run.unflushed && all_listed &&
                       static_cast<const BuildIdentity&>(*run.previous) == run.manifest;
  // Only a record that will be written needs the table of its files.
  if (!run.record_current) keep_checked_files(run);
  run.checked = {};
  run.recorded_of = {};
}

}  // namespace pelmoran::core

#pragma once
// One install run's working data and its stages, in the order run_install calls them. Each stage
// reads what the stages before it left in the run and returns the error that ends the run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/download_stage.h"
#include "core/file_check.h"
#include "core/install_pipeline.h"
#include "core/install_state.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {

struct InstallRun {
  InstallRun(const std::filesystem::path& game_dir, const Manifest& manifest, ProgressCallback progress,
             HttpClient& client, const InstallOptions& options, const std::atomic<bool>& cancel,
             const InstallEnvironment& env);

  // What the run was given.
  const std::filesystem::path& game_dir;
  const Manifest& manifest;
  HttpClient& client;
  const InstallOptions& options;
  const std::atomic<bool>& cancel;
  const InstallEnvironment& env;
  InstallClock& clock;
  ProgressCallback progress;
  std::optional<ProgressReporter> reporter;  // from the file check on: its start is the run's

  // What the stages leave for the next ones.
  ports::UniqueFd root;    // the game folder, below which every path is resolved
  std::string state_text;  // the previous record's text; both saves reuse its memory
  // Read from the start of the run, beside the checks that come first: reading changes nothing.
  std::future<std::optional<InstallState>> previous_record;
  std::map<std::string, LocalFile> previous_files;
  std::vector<std::optional<FileStamp>> checked;  // per manifest entry: the file on disk is right
  std::vector<ContentGroup> groups;               // content to fetch
  std::map<std::string, LocalFile> new_files;
  std::uint64_t need = 0;  // bytes to download, shared content once
  bool unflushed = false;  // the new record names files that no saved record vouched for
  InstallReport report;
};

using Stage = Result<void, InstallError>;

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Starts reading the previous record.
void load_record_stage(InstallRun& run);
// The manifest's signature, or the refusal to run without a key.
Stage verify_stage(const InstallRun& run);
// Everything that can be refused in the manifest itself, before anything on disk changes.
Stage check_manifest_stage(const InstallRun& run);
// The engine folder; the previous record, saved again as unfinished; every file checked.
Stage check_files_stage(InstallRun& run);
// What is kept, what is fetched (grouped by content), what counts as repaired, the bytes needed.
void plan_stage(InstallRun& run);
// Enough room for the bytes needed, where the volume can tell.
Stage free_space_stage(const InstallRun& run);
// Every content group fetched and placed.
Stage download_stage(InstallRun& run);
// Files of the previous build that the new one no longer lists.
void remove_departed_stage(InstallRun& run);
// The staging folder removed and the new record saved, complete.
Stage save_stage(InstallRun& run);

}  // namespace pelmoran::core

#pragma once
// One install run's working data and its stages, in the order run_install calls them. Each stage
// reads what the stages before it left in the run and returns the error that ends the run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>  // previous_record
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/download_groups.h"
#include "core/file_check.h"
#include "core/install_pipeline.h"
#include "core/install_state.h"
#include "core/path_conflicts.h"
#include "core/state_reader.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {

inline constexpr std::uint32_t kNotRecorded = UINT32_MAX;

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
  ports::UniqueFd engine;  // its engine folder, opened once: the record and the staging folder go there
  std::string save_text;   // both saves build their text here
  // Read from the start of the run, beside the checks that come first: reading changes nothing.
  std::future<std::optional<RecordedState>> previous_record;
  std::optional<RecordedState> previous;          // what previous_files point into, for the whole run
  std::vector<RecordedFile> previous_files;       // sorted by path
  std::vector<PreviousFate> previous_fate;        // per previous file
  std::vector<std::uint32_t> recorded_of;         // per manifest entry: its previous file, or kNotRecorded
  std::vector<std::optional<FileStamp>> checked;  // per manifest entry: the file on disk is right
  std::vector<ContentGroup> groups;               // content to fetch
  // Kept and placed files in the order found (a later entry of a path wins); they point into the
  // manifest and into `placed`.
  std::vector<RecordedFile> new_files;
  std::vector<GroupOutcome> placed;
  // Paths an earlier run was about to place (sorted); those this build does not list and no record
  // names are removed at the end, or went with the merged departures before anything was placed.
  std::vector<std::string> placing;
  std::vector<std::string> leftovers;
  std::vector<std::string> merged_leftovers;
  std::uint64_t need = 0;  // bytes to download, shared content once
  // Bytes of new files this run still has to write: the rest of each download (what a partial
  // download holds is on disk already) and a copy at every further path of shared content.
  std::uint64_t to_write = 0;
  std::atomic<std::uint64_t> written{0};  // of to_write, those on disk now
  std::uint64_t record_unwritten = 0;     // a record's bytes that a failed save could not write
  bool unflushed = false;                 // the new record names files that no saved record vouched for
  bool record_current = false;            // the previous record, complete, already says all the new one would
  bool marked_unfinished = false;         // the record says an install is under way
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
// The engine folder; every file checked.
Stage check_files_stage(InstallRun& run);
// What is kept, what is fetched (grouped by content), what counts as repaired, the bytes needed.
void plan_stage(InstallRun& run);
// The previous record saved again as unfinished, once, just before the run first changes the game
// folder: from then until the new record is saved it says that files may be half changed.
Stage mark_unfinished(InstallRun& run);
// Enough room for what the run still has to write, where the volume can tell.
Stage free_space_stage(const InstallRun& run);
// The engine folder, made and opened once; a full volume may have kept the check from making it.
Stage open_engine_folder(InstallRun& run);
// Every content group fetched and placed.
Stage download_stage(InstallRun& run);
// Files of the previous build that the new one no longer lists.
Stage remove_departed_stage(InstallRun& run);
// The staging folder removed and the new record saved, complete.
Stage save_stage(InstallRun& run);

}  // namespace pelmoran::core

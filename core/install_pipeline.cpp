#include "core/install_pipeline.h"

#include <future>

#include "core/install_run.h"
#include "core/signature.h"

namespace pelmoran::core {

InstallRun::InstallRun(const std::filesystem::path& game_dir, const Manifest& manifest, ProgressCallback progress,
                       HttpClient& client, const InstallOptions& options, const std::atomic<bool>& cancel,
                       const InstallEnvironment& env)
    : game_dir(game_dir),
      manifest(manifest),
      client(client),
      options(options),
      cancel(cancel),
      env(env),
      clock(env.clock != nullptr ? *env.clock : system_install_clock()),
      progress(std::move(progress)) {}

std::optional<std::uint64_t> volume_free_space(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto space = std::filesystem::space(dir, ec);
  // A volume of no size cannot tell its free space (some FUSE drivers answer so).
  if (ec || space.capacity == 0) return std::nullopt;
  return space.available;
}

void load_record_stage(InstallRun& run) {
  run.previous_record = std::async(std::launch::async, [&run] { return load_recorded_state(run.game_dir); });
}

Stage verify_stage(const InstallRun& run) {
  if (run.options.public_key) {
    if (auto checked = verify_manifest(run.manifest, *run.options.public_key); !checked) {
      return err(InstallError::signature(checked.error()));
    }
  } else if (!run.options.allow_unsigned) {
    return err(InstallError::no_platform_key());
  }
  return {};
}

Stage free_space_stage(const InstallRun& run) {
  if (run.to_write == 0) return {};
  const auto free = run.env.free_space ? run.env.free_space(run.game_dir) : volume_free_space(run.game_dir);
  if (free && *free < saturating_add(run.to_write, kFreeSpaceMargin)) {
    return err(InstallError::no_space(run.to_write, *free));
  }
  return {};
}

namespace {

// A full volume is NoSpace wherever the run met it: the bytes the run still had to write (the new
// files not yet on disk, and the record it could not save), and what the volume has left now.
InstallError reported(InstallError error, const InstallRun& run) {
  if (!error.disk_full()) return error;
  const std::uint64_t written = run.written.load(std::memory_order_relaxed);
  const std::uint64_t files_left = run.to_write > written ? run.to_write - written : 0;
  const std::uint64_t need = saturating_add(files_left, run.record_unwritten);
  const auto free = run.env.free_space ? run.env.free_space(run.game_dir) : volume_free_space(run.game_dir);
  // Room for every byte left to write: what ran out is not bytes (a volume out of inodes, say),
  // and the disk's own error says so.
  if (free && *free >= saturating_add(need, kFreeSpaceMargin)) return error;
  return InstallError::no_space(need, free.value_or(0));
}

Result<InstallReport, InstallError> run_stages(InstallRun& run) {
  load_record_stage(run);
  // The manifest's own rules are checked beside its signature, which is reported first.
  auto rules = std::async(std::launch::async, [&run] { return check_manifest_stage(run); });
  if (auto done = verify_stage(run); !done) return err(std::move(done).error());
  if (auto done = rules.get(); !done) return err(std::move(done).error());
  if (auto done = check_files_stage(run); !done) return err(std::move(done).error());
  plan_stage(run);
  if (auto done = free_space_stage(run); !done) return err(std::move(done).error());
  if (auto done = download_stage(run); !done) return err(std::move(done).error());
  run.reporter->set_phase(InstallPhase::Finalizing);
  if (auto done = remove_departed_stage(run); !done) return err(std::move(done).error());
  if (auto done = save_stage(run); !done) return err(std::move(done).error());
  run.reporter->set_phase(InstallPhase::Done);
  return std::move(run.report);
}

}  // namespace

Result<InstallReport, InstallError> run_install(const std::filesystem::path& game_dir, const Manifest& manifest,
                                                ProgressCallback progress, HttpClient& client,
                                                const InstallOptions& options, const std::atomic<bool>& cancel,
                                                const InstallEnvironment& env) {
  InstallRun run(game_dir, manifest, std::move(progress), client, options, cancel, env);
  auto result = run_stages(run);
  if (!result) return err(reported(std::move(result).error(), run));
  return result;
}

}  // namespace pelmoran::core

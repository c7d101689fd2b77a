#pragma once
// One install run: signature, paths, the parallel file check, the plan, the free-space test,
// the downloads, removals of files that left the build, and the saved install state.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "core/download_groups.h"
#include "core/install_clock.h"
#include "core/install_progress.h"
#include "core/install_types.h"
#include "core/manifest.h"

namespace pelmoran::core {

class HttpClient;

// Bytes free to the user on the volume holding `dir`; nothing when it cannot be told.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path& dir)>;

// statvfs: available blocks × fragment size, saturating.
std::optional<std::uint64_t> volume_free_space(const std::filesystem::path& dir);

// What a run takes from its surroundings; tests replace them.
struct InstallEnvironment {
  InstallClock* clock = nullptr;  // null: the system clock
  FreeSpaceQuery free_space;      // empty: volume_free_space
  RetryObserver on_retry;
};

// Room kept free beyond the bytes to download.
inline constexpr std::uint64_t kFreeSpaceMargin = 64ull * 1024 * 1024;

Result<InstallReport, InstallError> run_install(const std::filesystem::path& game_dir, const Manifest& manifest,
                                                ProgressCallback progress, HttpClient& client,
                                                const InstallOptions& options, const std::atomic<bool>& cancel,
                                                const InstallEnvironment& env = {});

}  // namespace pelmoran::core

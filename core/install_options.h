#pragma once
// What install_game makes of the settings for a run, and how a run's error becomes the command's.
// Kept apart from the command so that tools can run installs without the launcher around them.
#include <cstdint>
#include <optional>

#include "base/error.h"
#include "core/install_types.h"
#include "core/signature.h"

namespace pelmoran::core {

inline constexpr std::uint32_t kInstallMaxRetries = 5;
inline constexpr unsigned kMaxConcurrency = 16;

// max_mbps MiB/s as bytes per second (fraction dropped, saturating); nothing unless above 0.
std::optional<std::uint64_t> rate_limit_from_mbps(std::optional<double> max_mbps);
// 0 becomes 1, more than 16 becomes 16.
unsigned effective_concurrency(std::uint64_t setting);

// The options install_game gives a run.
InstallOptions install_options(const VerifyingKey& key, std::uint64_t concurrency, std::optional<double> max_mbps,
                               bool verify);

Error install_error_to_app_error(const InstallError& error);

}  // namespace pelmoran::core

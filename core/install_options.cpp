/*
 * Turns the user's settings into a run's InstallOptions, and maps a run's InstallError onto the
 * command's Error kinds.
 */
#include "core/install_options.h"

#include <limits>

#include "core/signature.h"

namespace pelmoran::core {

std::optional<std::uint64_t> rate_limit_from_mbps(std::optional<double> max_mbps) {
  // The negated comparison also rejects NaN, since NaN > 0 is false. A NaN limit therefore means
  // no limit, like 0 or a negative value.
  if (!max_mbps || !(*max_mbps > 0.0)) return std::nullopt;
  const double bytes = *max_mbps * 1048576.0;
  // This constant is 2^64 as a double; casting a value at or above it would be undefined, so the
  // limit saturates instead. Example: 2.5 MiB/s gives 2621440 bytes per second.
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

unsigned effective_concurrency(std::uint64_t setting) {
  if (setting == 0) return 1;
  return setting > kMaxConcurrency ? kMaxConcurrency : static_cast<unsigned>(setting);
}

InstallOptions install_options(const VerifyingKey& key, std::uint64_t concurrency, std::optional<double> max_mbps,
                               bool verify) {
  InstallOptions options;
  options.rate_limit = rate_limit_from_mbps(max_mbps);
  options.public_key = key;
  options.concurrency = effective_concurrency(concurrency);
  options.max_retries = kInstallMaxRetries;
  options.verify = verify;
  options.allow_unsigned = false;
  return options;
}

Error install_error_to_app_error(const InstallError& error) {
  switch (error.kind()) {
    case InstallError::Kind::Cancelled: return Error::cancelled();
    case InstallError::Kind::NoSpace: return Error::no_space(error.need(), error.free());
    case InstallError::Kind::LinkExpired: return Error::link_expired();
    case InstallError::Kind::Signature:
      return Error::signature(std::string(signature_error_text(error.signature_error())));
    // Any kind not named above becomes other, carrying the error's display text.
    default: return Error::other(error.display());
  }
}

}  // namespace pelmoran::core

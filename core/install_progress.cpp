/*
 * Turns counters that worker threads bump into throttled snapshots for a callback, and snapshots
 * into the "install-progress" JSON event. emit_progress tests the 200 ms throttle against an
 * atomic copy of the last emission instant, tests again under its lock so that only one caller per
 * interval goes on, then reads the counters and the phase and total under the phase lock. The
 * callback runs with no lock held. set_phase always forces an emission. The default clock is one
 * process-wide steady clock.
 */
#include "core/install_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "base/event_sink.h"

namespace pelmoran::core {
namespace {

class SystemInstallClock final : public InstallClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
  }
};

double seconds_between(InstallClock::TimePoint from, InstallClock::TimePoint to) {
  if (to <= from) return 0.0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  // Whole seconds are split off before converting, so they stay exact; for example 1,500,000,000
  // ns gives 1 + 0.5 = 1.5.
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

}  // namespace

InstallClock& system_install_clock() {
  static SystemInstallClock clock;
  return clock;
}

std::string_view install_phase_text(InstallPhase phase) {
  switch (phase) {
    case InstallPhase::Checking: return "checking";
    case InstallPhase::Downloading: return "downloading";
    case InstallPhase::Finalizing: return "finalizing";
    case InstallPhase::Done: return "done";
  }
  // A phase value outside the enumerators reads as "checking".
  return "checking";
}

ProgressReporter::ProgressReporter(std::optional<std::uint64_t> rate_limit, ProgressCallback callback,
                                   std::uint64_t total_files, InstallClock& clock)
    : rate_limit_(rate_limit),
      clock_(clock),
      started_(clock.now()),
      callback_(std::move(callback)),
      total_files_(total_files),
      last_emission_(started_.time_since_epoch().count()) {}

void ProgressReporter::set_download_total_bytes(std::uint64_t n) {
  std::lock_guard lock(phase_lock_);
  download_total_bytes_ = n;
}

double ProgressReporter::elapsed_seconds() const { return seconds_between(started_, clock_.now()); }

void ProgressReporter::emit_progress(bool force) {
  const auto now = clock_.now();
  auto throttled = [&] {
    const InstallClock::TimePoint last(
        InstallClock::TimePoint::duration(last_emission_.load(std::memory_order_relaxed)));
    // A reading earlier than the stored instant (another thread stored a later one) counts as
    // throttled too.
    return now < last || now - last < kThrottle;
  };
  // Every checked file calls this; most calls end here without taking the lock.
  if (!force && throttled()) return;
  {
    std::lock_guard lock(last_emission_lock_);
    // Another thread may have emitted between the lock-free test and taking the lock.
    if (!force && throttled()) return;
    last_emission_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  }
  const double elapsed = elapsed_seconds();
  const std::uint64_t downloaded = downloaded_bytes();
  const std::uint64_t on_disk = progress_bytes();
  InstallProgress snapshot;
  {
    std::lock_guard lock(phase_lock_);
    snapshot.phase = phase_;
    snapshot.download_total_bytes = download_total_bytes_;
  }
  snapshot.checked_files = checked_files();
  snapshot.total_files = total_files_;
  // The bar shows bytes on disk, each counted once, while the speed below uses the body bytes
  // received.
  snapshot.downloaded_bytes = on_disk;
  snapshot.bytes_per_sec = average_bytes_per_sec(downloaded, elapsed);
  if (callback_) callback_(snapshot);
}

void ProgressReporter::set_phase(InstallPhase phase) {
  {
    std::lock_guard lock(phase_lock_);
    phase_ = phase;
  }
  emit_progress(true);
}

std::uint64_t average_bytes_per_sec(std::uint64_t downloaded_bytes, double elapsed_seconds) {
  // A zero elapsed time divides by 0.001, so 5,000 bytes reads as 5,000,000 per second.
  const double rate = static_cast<double>(downloaded_bytes) / std::max(elapsed_seconds, 0.001);
  if (std::isnan(rate) || rate <= 0.0) return 0;
  // 2^64 as a double; anything at or above it does not fit.
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

nlohmann::ordered_json install_progress_to_json(const InstallProgress& progress) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["phase"] = std::string(install_phase_text(progress.phase));
  out["checked_files"] = progress.checked_files;
  out["total_files"] = progress.total_files;
  out["downloaded_bytes"] = progress.downloaded_bytes;
  out["download_total_bytes"] = progress.download_total_bytes;
  out["bytes_per_sec"] = progress.bytes_per_sec;
  return out;
}

nlohmann::ordered_json install_progress_payload(std::string_view slug, const InstallProgress& progress) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["slug"] = std::string(slug);
  out["progress"] = install_progress_to_json(progress);
  return out;
}

void emit_install_progress(EventSink& events, std::string_view slug, const InstallProgress& progress) {
  try {
    events.emit_ordered("install-progress", install_progress_payload(slug, progress));
  } catch (...) {
    // Delivery problems never reach the install.
  }
}

}  // namespace pelmoran::core

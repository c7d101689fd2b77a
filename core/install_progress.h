#pragma once
// The live numbers of one install run, their snapshot and the "install-progress" event.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/install_clock.h"

namespace pelmoran {
class EventSink;
}

namespace pelmoran::core {

enum class InstallPhase : std::uint8_t { Checking, Downloading, Finalizing, Done };

// "checking", "downloading", "finalizing", "done"
std::string_view install_phase_text(InstallPhase phase);

struct InstallProgress {
  InstallPhase phase = InstallPhase::Checking;
  std::uint64_t checked_files = 0;
  std::uint64_t total_files = 0;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t download_total_bytes = 0;
  std::uint64_t bytes_per_sec = 0;

  friend bool operator==(const InstallProgress&, const InstallProgress&) = default;
};

using ProgressCallback = std::function<void(const InstallProgress&)>;

// Shared by every thread of one run. The counters are lock-free; the throttle instant and the
// phase each have their own lock, taken only inside emit_progress/set_phase (a throttled call
// usually decides from an atomic copy of the instant, without the lock). The callback runs
// outside every lock and may be called from several threads at nearly the same time.
class ProgressReporter {
 public:
  static constexpr std::chrono::milliseconds kThrottle{200};

  ProgressReporter(std::optional<std::uint64_t> rate_limit, ProgressCallback callback, std::uint64_t total_files,
                   InstallClock& clock = system_install_clock());

  // Sends a snapshot unless `force` is false and less than 200 ms passed since the last one.
  void emit_progress(bool force);
  // Stores the phase, then emits at once.
  void set_phase(InstallPhase phase);

  void add_checked_file() { checked_files_.fetch_add(1, std::memory_order_relaxed); }
  // Body bytes received: the speed, the rate limit and the report count these.
  void add_downloaded_bytes(std::uint64_t n) { downloaded_bytes_.fetch_add(n, std::memory_order_relaxed); }
  // Bytes of the content to fetch that are on disk now, each counted once, those found in a
  // resumed partial download included: what a snapshot shows as downloaded, so that the bar of a
  // resumed install fills, and a download fetched again does not fill it twice.
  void add_progress_bytes(std::uint64_t n) { progress_bytes_.fetch_add(n, std::memory_order_relaxed); }
  // Written once, before any download starts.
  void set_download_total_bytes(std::uint64_t n);

  std::uint64_t downloaded_bytes() const { return downloaded_bytes_.load(std::memory_order_relaxed); }
  std::uint64_t progress_bytes() const { return progress_bytes_.load(std::memory_order_relaxed); }
  std::uint64_t checked_files() const { return checked_files_.load(std::memory_order_relaxed); }
  const std::optional<std::uint64_t>& rate_limit() const { return rate_limit_; }
  InstallClock::TimePoint started() const { return started_; }
  InstallClock& clock() const { return clock_; }

  // Seconds since the start, 0 when the clock reads earlier.
  double elapsed_seconds() const;

 private:
  const std::optional<std::uint64_t> rate_limit_;
  InstallClock& clock_;
  const InstallClock::TimePoint started_;
  const ProgressCallback callback_;
  std::atomic<std::uint64_t> checked_files_{0};
  const std::uint64_t total_files_;
  std::atomic<std::uint64_t> downloaded_bytes_{0};
  std::atomic<std::uint64_t> progress_bytes_{0};

  std::mutex last_emission_lock_;
  std::atomic<InstallClock::TimePoint::rep> last_emission_;  // ticks of the clock's time point
  std::mutex phase_lock_;
  InstallPhase phase_ = InstallPhase::Checking;
  std::uint64_t download_total_bytes_ = 0;
};

// downloaded ÷ max(elapsed, 0.001), fraction dropped, saturating; 0 for a negative or NaN result.
std::uint64_t average_bytes_per_sec(std::uint64_t downloaded_bytes, double elapsed_seconds);

// {"phase":...,"checked_files":...,...} in declaration order.
nlohmann::ordered_json install_progress_to_json(const InstallProgress& progress);
// {"slug":...,"progress":{...}}
nlohmann::ordered_json install_progress_payload(std::string_view slug, const InstallProgress& progress);

// Emits "install-progress" to every page; a failure to deliver is dropped.
void emit_install_progress(EventSink& events, std::string_view slug, const InstallProgress& progress);

}  // namespace pelmoran::core

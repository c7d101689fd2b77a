/*
 * Tests the progress reporter, which turns install counters into InstallProgress snapshots for a
 * callback. A manual clock makes throttling and speed deterministic. Forced emissions always reach
 * the callback and restart the 200 ms window, while unforced ones pass only once 200 ms have
 * passed since the last emission. The tests also check the average-speed rule, the compact JSON
 * payload, the phase texts, and that emit_install_progress sends exactly one ordered event named
 * install-progress.
 */
#include "core/install_progress.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/event_sink.h"
#include "core/tests/cdn_server_support.h"

namespace pelmoran::core {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

// Collects each snapshot handed to the callback. The lambda captures this, so the Recorder must
// outlive any reporter holding its callback.
struct Recorder {
  std::vector<InstallProgress> seen;
  ProgressCallback callback() {
    return [this](const InstallProgress& p) { seen.push_back(p); };
  }
};

TEST(ProgressReporter, ThrottlesUnforcedEmissionsTo200Ms) {
  ManualClock clock;
  Recorder rec;
  // The third argument is the file total that snapshots report as total_files.
  ProgressReporter reporter(std::nullopt, rec.callback(), 3, clock);

  reporter.emit_progress(true);  // creation's forced event
  ASSERT_EQ(rec.seen.size(), 1u);

  clock.advance(150ms);
  reporter.emit_progress(false);
  EXPECT_EQ(rec.seen.size(), 1u);  // 150 ms after the last one: held back

  clock.advance(50ms);
  reporter.emit_progress(false);
  EXPECT_EQ(rec.seen.size(), 2u);  // 200 ms: goes out

  clock.advance(10ms);
  reporter.emit_progress(true);
  EXPECT_EQ(rec.seen.size(), 3u);  // forced always passes ...

  // At 400 ms the last unforced emission was 200 ms ago, but the forced one at 210 ms was only 190
  // ms ago. Holding this one shows the window counts from the forced event.
  clock.advance(190ms);
  reporter.emit_progress(false);
  EXPECT_EQ(rec.seen.size(), 3u);  // ... and restarts the window

  // set_phase emits immediately, even inside the window, and the snapshot already carries the new
  // phase.
  reporter.set_phase(InstallPhase::Downloading);
  ASSERT_EQ(rec.seen.size(), 4u);
  EXPECT_EQ(rec.seen.back().phase, InstallPhase::Downloading);
}

TEST(ProgressReporter, SnapshotCarriesCountersAndAverageSpeed) {
  ManualClock clock;
  Recorder rec;
  ProgressReporter reporter(std::nullopt, rec.callback(), 7, clock);
  reporter.emit_progress(true);
  // Before any counting, the snapshot holds phase Checking, zero checked files, the total of 7,
  // and zero bytes, total and speed.
  EXPECT_EQ(rec.seen.back(), (InstallProgress{InstallPhase::Checking, 0, 7, 0, 0, 0}));

  reporter.add_checked_file();
  reporter.add_checked_file();
  reporter.set_download_total_bytes(9'000'000);
  reporter.add_downloaded_bytes(5'242'880);
  reporter.add_progress_bytes(6'000'000);  // resumed bytes fill the bar, not the speed
  clock.advance(10s);
  reporter.emit_progress(true);
  // Speed uses only add_downloaded_bytes: 5'242'880 bytes over 10 s gives 524'288 per second. The
  // snapshot's downloaded_bytes shows the 6'000'000 progress bytes, while the reporter's own
  // downloaded_bytes() keeps the network count.
  EXPECT_EQ(rec.seen.back(), (InstallProgress{InstallPhase::Checking, 2, 7, 6'000'000, 9'000'000, 524'288}));
  EXPECT_EQ(reporter.downloaded_bytes(), 5'242'880u);
}

TEST(ProgressReporter, SpeedRule) {
  // Zero bytes over zero time gives zero, and times under 1 ms count as 0.001 s. UINT64_MAX over
  // zero time stays at UINT64_MAX instead of wrapping.
  EXPECT_EQ(average_bytes_per_sec(0, 0.0), 0u);
  EXPECT_EQ(average_bytes_per_sec(5'242'880, 10.0), 524'288u);
  EXPECT_EQ(average_bytes_per_sec(1000, 0.0002), 1'000'000u);  // below 1 ms: divide by 0.001
  EXPECT_EQ(average_bytes_per_sec(UINT64_MAX, 0.0), UINT64_MAX);
}

TEST(ProgressReporter, ClockGoingBackwardsHoldsUnforcedEmission) {
  // A clock that the test can set back, so the reporter sees a now() earlier than its creation
  // time. Its sleep_for does nothing.
  struct Backwards final : InstallClock {
    TimePoint t{std::chrono::hours(10)};
    TimePoint now() override { return t; }
    void sleep_for(std::chrono::nanoseconds) override {}
  } clock;
  Recorder rec;
  ProgressReporter reporter(std::nullopt, rec.callback(), 1, clock);
  // With elapsed time negative, the unforced emission is held, and the forced one still goes out
  // with speed 0.
  clock.t -= 1s;
  reporter.emit_progress(false);
  EXPECT_TRUE(rec.seen.empty());
  reporter.emit_progress(true);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].bytes_per_sec, 0u);
}

TEST(InstallProgressEvent, CompactPayloadInRecordOrder) {
  const InstallProgress done{InstallPhase::Done, 3, 3, 10, 10, 5};
  // dump() without an indent gives compact text. Members must appear in exactly this order, with
  // slug first and the progress fields nested under progress.
  EXPECT_EQ(install_progress_payload("demo-game", done).dump(),
            R"({"slug":"demo-game","progress":{"phase":"done","checked_files":3,"total_files":3,)"
            R"("downloaded_bytes":10,"download_total_bytes":10,"bytes_per_sec":5}})");
  const std::pair<InstallPhase, const char*> phases[] = {{InstallPhase::Checking, "checking"},
                                                         {InstallPhase::Downloading, "downloading"},
                                                         {InstallPhase::Finalizing, "finalizing"},
                                                         {InstallPhase::Done, "done"}};
  for (const auto& [phase, text] : phases) EXPECT_EQ(install_phase_text(phase), text);

  // Fails the test if the unordered emit is used. emit_ordered keeps the event name and the dumped
  // payload for comparison.
  struct Host final : EventSink {
    std::vector<std::pair<std::string, std::string>> events;
    void emit(std::string_view, const nlohmann::json&) override { ADD_FAILURE() << "unordered emit"; }
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
    void emit_ordered(std::string_view e, const nlohmann::ordered_json& p) override {
      events.emplace_back(std::string(e), p.dump());
    }
  } host;
  emit_install_progress(host, "demo-game", done);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "install-progress");
  EXPECT_EQ(host.events[0].second, install_progress_payload("demo-game", done).dump());
}

}  // namespace
}  // namespace pelmoran::core

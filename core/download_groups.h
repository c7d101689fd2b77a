#pragma once
// Fetching the content groups of an install: each group once, several at a time, resuming its
// partial file in the staging folder, with retries, one rate limit for the whole run, size and
// SHA-256 checks, and placement at every path of the group.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/install_clock.h"
#include "core/install_progress.h"
#include "core/install_types.h"
#include "core/manifest.h"
#include "core/place_file.h"

namespace pelmoran::core {

class HttpClient;

// Manifest entries that share one sha256 (the key) and must be fetched, in manifest order.
struct ContentGroup {
  std::string key;
  std::vector<FileEntry> entries;  // never empty; the first is the primary target
  // Bytes of its partial download that the run found to resume when it made its plan: what the
  // disk already holds of the content.
  std::uint64_t on_disk = 0;
};

using GroupOutcome = Result<PlacedFiles, InstallError>;

// Called before each retry with the key, the retry's number (from 1) and the failed attempt's
// error; stands where a log record would be, and the program installs none.
using RetryObserver = std::function<void(std::string_view key, std::uint32_t retry, const InstallError& error)>;

struct DownloadContext {
  const Cdn& cdn;
  int staging = -1;  // the staging folder, which exists, opened without following a link
  HttpClient& client;
  const InstallOptions& options;
  ProgressReporter& reporter;
  const std::atomic<bool>& cancel;
  int root = -1;             // the game folder, opened without following a link: files are placed below it
  unsigned concurrency = 1;  // groups in flight; 0 is taken as 1
  InstallClock& clock;       // retry pauses and rate-limit waits
  RetryObserver on_retry;
  // Raised by every byte of the run's new files that reached the disk in this run (partial
  // downloads beyond what each group had `on_disk`, and copies), when given: what a full disk
  // still keeps from being written.
  std::atomic<std::uint64_t>* written = nullptr;
};

// Sets each group's `on_disk` from its partial download in the staging folder ("tmp" in the open
// engine folder `engine`), counting only a partial the download would resume.
void find_partial_downloads(int engine, std::vector<ContentGroup>& groups);

// base + "/" + key[0..2] + "/" + key + "?" + query, by plain concatenation.
std::string content_address(const Cdn& cdn, std::string_view key);

// The pause before retry number `retry` (from 1): 500 ms × 2^min(retry, 5).
std::chrono::milliseconds retry_pause(std::uint32_t retry);

// How long to wait after a body piece: the run's average speed since the reporter's start is
// kept at or below the limit; at most 2 s per wait.
std::chrono::nanoseconds rate_limit_wait(std::uint64_t downloaded_bytes, std::uint64_t rate_limit,
                                         double elapsed_seconds);

// Runs every group to its own end; outcomes come back in the order the groups finished.
std::vector<GroupOutcome> download_groups(std::vector<ContentGroup> groups, const DownloadContext& context);

}  // namespace pelmoran::core

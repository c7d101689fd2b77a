#pragma once
// The launcher's self-updater, behind the page's "plugin:updater|..." commands.
//
// check     says at once that updates come with the system's packages where the program is not the
//           user's to replace (a system-wide install, a file the user may not write) or the build
//           leaves updates to the system, and asks nothing. Otherwise it
//           removes what an interrupted download or replace left behind and a package kept by an
//           earlier run, then asks each configured endpoint in turn (endpoint.h describes its
//           answer). Only an offered version above the running one counts; it is kept under a new
//           `rid`, a number that the page passes back. When nothing newer is offered, a package
//           kept for install is removed as well.
// download  first makes sure the program file can be replaced (its folder and the file itself),
//           then fetches the package of that offer over HTTPS into a file in the package folder
//           and through its minisign signature check as it arrives, reporting Started (with the
//           total when the server gives one), Progress a few times a second with the bytes
//           received since the last one (the rest always just before Finished), then Finished.
//           Only a verified package is kept, until install. A download slower than DownloadPace
//           fails.
// install   reads the kept package in pieces, checking its signature again (the file sat on disk
//           meanwhile) as it writes the new program beside the old one, and puts it in place only
//           when the check holds; the page then restarts the program.
// The package never passes through memory whole: download and install hold a piece at a time.
// Every failure is an UpdateFailure: its kind picks the player's text, its detail is a short
// English text naming what failed. Nothing here logs; no detail carries an address's query or the
// signature. HTTPS is spoken, and in development builds plain http to a loopback address.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/http_client.h"
#include "updater/allowed_addresses.h"
#include "updater/endpoint.h"
#include "updater/minisign.h"
#include "updater/update_failure.h"
#include "updater/version.h"

namespace pelmoran::updater {

// The largest package and endpoint answer accepted.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
// The download's Progress events come at most this often: the page redraws its bar for each.
inline constexpr std::chrono::milliseconds kProgressInterval{250};
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
// The check's time limit when the page gives none.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeout{30'000};

// The slowest download accepted: once `window` has passed, the average rate since the download
// began must stay at or above `min_bytes_per_second`, checked at every piece; the client's read
// watchdog (60 s without a piece) covers a server that sends nothing. The whole download is thus
// bounded: with the defaults and the largest package, 60 s + 512 MiB at 64 KiB/s, under 2 h 18 min
// (and passed to the client as the request's whole time limit); a smaller `max_package_bytes`
// bounds it accordingly.
struct DownloadPace {
  std::uint64_t min_bytes_per_second = 64 * 1024;
  std::chrono::milliseconds window{60'000};
};

struct UpdaterOptions {
  // Looked up at every check and asked in turn; with the {{target}}, {{arch}}, {{current_version}}
  // placeholders.
  std::function<std::vector<std::string>()> endpoints;
  std::string pubkey;  // Base64 of the two-line minisign public key file
  std::string target;
  std::string arch;
  std::string current_version;
  std::filesystem::path package_dir;  // where a verified package waits for install
  std::filesystem::path program;      // the program file that install replaces
  // The updater's own client of the engine's kind; it speaks HTTPS only, redirects included.
  core::HttpClientConfig http{.max_redirects = 5};
  // Development builds: plain http to a loopback address too (the local platform), never through a
  // proxy and without redirects.
  PlainHttp plain_http = PlainHttp::Refused;
  DownloadPace pace{};
  // Updates come with the system's packages: every check says so and asks nothing.
  bool system_managed = false;
  // The largest package accepted, whether its length is announced or not.
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  // The download's pace and its progress events go by this clock; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

struct UpdateOffer {
  std::uint64_t rid = 0;
  std::string version;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};
using DownloadSink = std::function<void(const DownloadEvent&)>;

// The "updater-download" event's payload: {rid, event, data}.
nlohmann::json download_event_payload(std::uint64_t rid, const DownloadEvent& event);

// Safe to share between threads; one download or install runs at a time.
class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  Result<std::optional<UpdateOffer>, UpdateFailure> check(
      std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  Result<void, UpdateFailure> download(std::uint64_t rid, const DownloadSink& sink);
  Result<void, UpdateFailure> install(std::uint64_t rid);

  const UpdaterOptions& options() const { return options_; }
  // The kept package's file.
  std::filesystem::path package_file() const { return options_.package_dir / "update.package"; }

 private:
  Result<Release, UpdateFailure> offer(std::uint64_t rid);
  // One download or install at a time: held while it runs; begin_work gives none while another runs.
  class Work {
   public:
    explicit Work(Updater& updater) : updater_(&updater) {}
    Work(Work&& other) noexcept : updater_(std::exchange(other.updater_, nullptr)) {}
    Work& operator=(Work&&) = delete;
    ~Work();

   private:
    Updater* updater_;
  };
  std::optional<Work> begin_work();
  Result<void, UpdateFailure> fetch_package(const Release& release, MinisignVerifier& verifier,
                                            const DownloadSink& sink);
  // Removes what interrupted runs left and a kept package that will not be installed: always one
  // of an earlier run, and with `nothing_newer` this run's too. Skipped while a download or
  // install runs.
  void clean_up(bool nothing_newer);

  // The client for `url`, which is_allowed_address accepted.
  Result<core::HttpClient*, UpdateFailure> client_for(const std::string& url);

  UpdaterOptions options_;
  Result<std::shared_ptr<core::HttpClient>> https_;
  std::optional<Result<std::shared_ptr<core::HttpClient>>> loopback_;  // with PlainHttp::Loopback
  std::mutex mutex_;
  std::uint64_t next_rid_ = 0;
  std::map<std::uint64_t, Release> offers_;
  std::optional<std::uint64_t> downloaded_;  // the rid whose package is kept
  bool working_ = false;
};

}  // namespace pelmoran::updater

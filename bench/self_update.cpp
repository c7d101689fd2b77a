// The self-updater from the command line: one check, then the download and install of what it
// offers, against a real server, so a script can take the process's time and peak memory.
//
//   pelmoran-self-update ENDPOINT PUBKEY_B64 CA_FILE PROGRAM PACKAGE_DIR
//
// The running version is 0.3.2 on linux-x86_64. Prints each step's time.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "updater/updater.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int failed(const char* step, const pelmoran::updater::UpdateFailure& failure) {
  std::fprintf(stderr, "%s failed: %s\n", step, failure.detail.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmoran::updater;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s ENDPOINT PUBKEY_B64 CA_FILE PROGRAM PACKAGE_DIR\n", argv[0]);
    return 2;
  }
  UpdaterOptions options;
  options.endpoints = [endpoint = std::string(argv[1])] { return std::vector<std::string>{endpoint}; };
  options.pubkey = argv[2];
  options.http.ca_file = argv[3];
  options.http.user_agent = "PelmoranLauncher/0.3.2";
  options.program = argv[4];
  options.package_dir = argv[5];
  options.target = "linux";
  options.arch = "x86_64";
  options.current_version = "0.3.2";
  Updater updater(options);

  auto start = Clock::now();
  auto offered = updater.check();
  if (!offered) return failed("check", offered.error());
  if (!offered.value()) {
    std::fprintf(stderr, "check: nothing offered\n");
    return 1;
  }
  const double check_s = seconds_since(start);
  start = Clock::now();
  if (auto done = updater.download(offered.value()->rid, [](const DownloadEvent&) {}); !done) {
    return failed("download", done.error());
  }
  const double download_s = seconds_since(start);
  start = Clock::now();
  if (auto done = updater.install(offered.value()->rid); !done) return failed("install", done.error());
  std::printf("check %.3f s, download %.3f s, install %.3f s\n", check_s, download_s, seconds_since(start));
  return 0;
}

// pelmoran-install: runs the real install pipeline on one game folder, for the benchmarks.
//
//   pelmoran-install --manifest FILE --dir GAME_DIR --key PUBLIC_KEY_BASE64URL
//                    [--concurrency N] [--max-mbps X] [--verify]
//
// Progress events go to standard error, one JSON line each; the report goes to standard output
// (exit 0), or the command error object (exit 1). A test tool: the launcher itself only ever
// checks manifests against its pinned key.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/install_command.h"
#include "core/install_pipeline.h"
#include "core/manifest.h"
#include "core/signature.h"
#include "shell/app_error.h"

namespace {

using namespace pelmoran;

int fail(const shell::AppError& error) {
  std::cout << shell::app_error_to_value(error).dump() << "\n";
  return 1;
}

// The manifest text is only needed for parsing; the memory benchmark measures the install.
std::optional<std::string> read_whole(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
  return text;
}

int usage() {
  std::cerr << "usage: pelmoran-install --manifest FILE --dir GAME_DIR --key PUBLIC_KEY_BASE64URL"
               " [--concurrency N] [--max-mbps X] [--verify]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string manifest_file, game_dir, key_text;
  std::uint64_t concurrency = 6;
  std::optional<double> max_mbps;
  bool verify = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--verify") {
      verify = true;
    } else if (arg == "--manifest" && (v = value())) {
      manifest_file = v;
    } else if (arg == "--dir" && (v = value())) {
      game_dir = v;
    } else if (arg == "--key" && (v = value())) {
      key_text = v;
    } else if (arg == "--concurrency" && (v = value())) {
      concurrency = std::strtoull(v, nullptr, 10);
    } else if (arg == "--max-mbps" && (v = value())) {
      max_mbps = std::strtod(v, nullptr);
    } else {
      return usage();
    }
  }
  if (manifest_file.empty() || game_dir.empty() || key_text.empty()) return usage();

  auto text = read_whole(manifest_file);
  if (!text) return fail(shell::AppError::other("cannot read " + manifest_file));
  auto manifest = core::parse_manifest(*text);
  text.reset();
  if (!manifest) return fail(shell::AppError::other(manifest.error()));

  auto key = core::parse_public_key(key_text);
  if (!key) return fail(shell::AppError::signature(std::string(core::signature_error_text(key.error()))));
  const core::InstallOptions options = core::install_options(key.value(), concurrency, max_mbps, verify);

  std::error_code ec;
  std::filesystem::create_directories(game_dir, ec);
  if (ec) return fail(shell::AppError::other(shell::io_error_text(ec)));

  auto client = core::build_http_client("PelmoranLauncher/1.0.0");
  std::mutex err_lock;
  const std::string slug = manifest.value().game;
  auto progress = [&](const core::InstallProgress& p) {
    const std::string line = core::install_progress_payload(slug, p).dump() + "\n";
    std::lock_guard lock(err_lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  std::atomic<bool> cancel{false};
  auto result = core::run_install(game_dir, manifest.value(), progress, *client, options, cancel);
  if (!result) return fail(core::install_error_to_app_error(result.error()));
  std::cout << core::install_report_to_json(result.value()).dump() << "\n";
  return 0;
}

// pelmoran-install: runs the real install pipeline on one game folder, for the benchmarks.
//
//   pelmoran-install --manifest FILE --dir GAME_DIR --key PUBLIC_KEY_BASE64URL
//                    [--concurrency N] [--max-mbps X] [--verify]
//
// Progress events go to standard error, one JSON line each; the report goes to standard output
// (exit 0), or the command error object (exit 1). A test tool: the launcher itself only ever
// checks manifests against its pinned key.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/http_client.h"
#include "core/install_options.h"
#include "core/install_pipeline.h"
#include "core/manifest.h"
#include "core/signature.h"

namespace {

using namespace pelmoran;

int fail(const Error& error) {
  std::cout << app_error_to_value(error).dump() << "\n";
  return 1;
}

// The manifest text is only needed for parsing; the memory benchmark measures the install. It is
// mapped rather than copied, so reading it costs the driver next to nothing.
class MappedFile {
 public:
  explicit MappedFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<std::size_t>(st.st_size);
      if (size_ == 0) {
        ok_ = true;
      } else if (void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0); p != MAP_FAILED) {
        data_ = p;
        ok_ = true;
      }
    }
    ::close(fd);
  }
  ~MappedFile() { unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return ok_; }
  std::string_view text() const { return data_ ? std::string_view(static_cast<const char*>(data_), size_) : ""; }
  void unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
  }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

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

  MappedFile text(manifest_file);
  if (!text.ok()) return fail(Error::other("cannot read " + manifest_file));
  auto manifest = core::parse_manifest(text.text());
  text.unmap();
  if (!manifest) return fail(manifest.error());

  auto key = core::parse_public_key(key_text);
  if (!key) return fail(Error::signature(std::string(core::signature_error_text(key.error()))));
  const core::InstallOptions options = core::install_options(key.value(), concurrency, max_mbps, verify);

  std::error_code ec;
  std::filesystem::create_directories(game_dir, ec);
  if (ec) return fail(Error::other(io_error_text(ec)));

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
  std::cout << core::install_report_to_json(result.value()).dump() << std::endl;
  // Freeing the records of a large build one by one only delays the exit.
  std::_Exit(0);
}

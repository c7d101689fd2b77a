#include "core/place_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/paths.h"

namespace pelmoran::core {
namespace {

Result<void, InstallError> make_parent(const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return err(InstallError::disk(Error::io(ec)));
  return {};
}

Result<LocalFile, InstallError> record_of(const std::filesystem::path& target, const FileEntry& entry) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return err(InstallError::disk(Error::io(errno)));
  return LocalFile{static_cast<std::uint64_t>(st.st_size), entry.sha256, mtime_of(st)};
}

// The copy is written under a fresh name beside the blob and renamed over the target, so an
// existing target (a symbolic link included) is replaced, never written through, and a reader
// never sees half a file. Beside the blob is the staging folder: a copy cut short by a crash is
// removed with it by the next successful run or by uninstall.
Result<void, InstallError> copy_over(const std::filesystem::path& blob, const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  for (int tries = 0;; ++tries) {
    const std::filesystem::path temp =
        blob.parent_path() / ("copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp");
    std::error_code ec;
    // Without overwrite the copy opens its destination with O_EXCL: never an existing file or link.
    std::filesystem::copy_file(blob, temp, std::filesystem::copy_options::none, ec);
    if (ec == std::errc::file_exists) {
      if (tries < 8) continue;  // a leftover of an earlier process with the same id
      return err(InstallError::disk(Error::io(ec)));
    }
    if (ec) {
      const Error error = Error::io(ec);
      std::filesystem::remove(temp, ec);
      return err(InstallError::disk(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      const int rename_errno = errno;
      ::unlink(temp.c_str());
      return err(InstallError::disk(Error::io(rename_errno)));
    }
    return {};
  }
}

}  // namespace

Result<PlacedFiles, InstallError> place_downloaded_file(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& blob,
                                                        std::span<const FileEntry> entries) {
  if (entries.empty()) return PlacedFiles{};
  const FileEntry& primary = entries.front();
  const auto primary_path = safe_join(game_dir, primary.path);
  if (!primary_path) return err(InstallError::bad_path(primary.path));
  if (auto made = make_parent(*primary_path); !made) return err(std::move(made).error());

  PlacedFiles placed;
  placed.reserve(entries.size());
  for (const FileEntry& entry : entries.subspan(1)) {
    const auto target = safe_join(game_dir, entry.path);
    if (!target) return err(InstallError::bad_path(entry.path));
    if (auto made = make_parent(*target); !made) return err(std::move(made).error());
    if (auto copied = copy_over(blob, *target); !copied) return err(std::move(copied).error());
    auto record = record_of(*target, entry);
    if (!record) return err(std::move(record).error());
    placed.emplace_back(entry.path, std::move(record).value());
  }

  if (::rename(blob.c_str(), primary_path->c_str()) != 0) return err(InstallError::disk(Error::io(errno)));
  auto record = record_of(*primary_path, primary);
  if (!record) return err(std::move(record).error());
  placed.emplace_back(primary.path, std::move(record).value());
  return placed;
}

}  // namespace pelmoran::core

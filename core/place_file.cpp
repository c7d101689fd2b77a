#include "core/place_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "core/beneath.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

// The folder a target goes into and the target's name there.
struct Slot {
  ports::UniqueFd dir;
  std::string name;
};

// The target's folder, made below the game folder without following a link; what stands in the
// way is cleared, and so is a folder standing where the file itself must go.
Result<Slot, InstallError> prepare_target(int root, const std::string& path) {
  Slot slot{make_dirs_beneath(root, parent_of(path)), std::string(name_of(path))};
  if (!slot.dir.valid()) return err(InstallError::disk_at(std::string(parent_of(path)), errno));
  struct stat st;
  if (::fstatat(slot.dir.get(), slot.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    if (const int failed = remove_tree_at(slot.dir.get(), slot.name.c_str()); failed != 0) {
      return err(InstallError::disk_at(path, failed));
    }
  }
  return slot;
}

Result<LocalFile, InstallError> record_of(const Slot& slot, const FileEntry& entry) {
  struct stat st;
  if (::fstatat(slot.dir.get(), slot.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return err(InstallError::disk_at(entry.path, errno));
  }
  return LocalFile{static_cast<std::uint64_t>(st.st_size), entry.sha256, mtime_of(st)};
}

// 0 or the errno that stopped the copy. A write that takes no bytes is a full disk, never an
// I/O fault.
int copy_contents(int in, int out) {
  while (true) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;  // this file system cannot: plain reads and writes
  }
  constexpr std::size_t kBuffer = 1 << 20;
  thread_local std::unique_ptr<char[]> buffer(new char[kBuffer]);
  while (true) {
    const ssize_t n = ::read(in, buffer.get(), kBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.get() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      if (w == 0) return ENOSPC;
      done += w;
    }
  }
}

// The copy is written under a fresh name beside the blob and renamed over the target, so an
// existing target (a link included) is replaced, never written through, and a reader never sees
// half a file. Beside the blob is the staging folder: a copy cut short by a crash is removed with
// it by the next successful run or by uninstall.
Result<void, InstallError> copy_over(const std::filesystem::path& blob, const Slot& slot, const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const ports::UniqueFd in(::open(blob.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return err(InstallError::disk_at(path, errno));
  for (int tries = 0;; ++tries) {
    const std::filesystem::path temp =
        blob.parent_path() / ("copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp");
    ports::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid() && errno == EEXIST && tries < 8) continue;  // a leftover of an earlier process with this id
    if (!out.valid()) return err(InstallError::disk_at(path, errno));
    int failed = ::lseek(in.get(), 0, SEEK_SET) < 0 ? errno : copy_contents(in.get(), out.get());
    if (const int closed = out.close(); failed == 0) failed = closed;
    if (failed == 0 && ::renameat(AT_FDCWD, temp.c_str(), slot.dir.get(), slot.name.c_str()) != 0) failed = errno;
    if (failed == 0) return {};
    ::unlink(temp.c_str());
    return err(InstallError::disk_at(path, failed));
  }
}

}  // namespace

Result<PlacedFiles, InstallError> place_downloaded_file(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& blob,
                                                        std::span<const FileEntry> entries) {
  if (entries.empty()) return PlacedFiles{};
  const FileEntry& primary = entries.front();
  if (!is_safe_path(primary.path)) return err(InstallError::bad_path(primary.path));
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid()) return err(InstallError::disk_at(game_dir.string(), errno));
  auto primary_slot = prepare_target(root.get(), primary.path);
  if (!primary_slot) return err(std::move(primary_slot).error());

  PlacedFiles placed;
  placed.reserve(entries.size());
  for (const FileEntry& entry : entries.subspan(1)) {
    if (!is_safe_path(entry.path)) return err(InstallError::bad_path(entry.path));
    auto slot = prepare_target(root.get(), entry.path);
    if (!slot) return err(std::move(slot).error());
    if (auto copied = copy_over(blob, slot.value(), entry.path); !copied) return err(std::move(copied).error());
    auto record = record_of(slot.value(), entry);
    if (!record) return err(std::move(record).error());
    placed.emplace_back(entry.path, std::move(record).value());
  }

  const Slot& target = primary_slot.value();
  if (::renameat(AT_FDCWD, blob.c_str(), target.dir.get(), target.name.c_str()) != 0) {
    return err(InstallError::disk_at(primary.path, errno));
  }
  auto record = record_of(target, primary);
  if (!record) return err(std::move(record).error());
  placed.emplace_back(primary.path, std::move(record).value());
  return placed;
}

}  // namespace pelmoran::core

#include "core/place_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "core/beneath.h"
#include "core/paths.h"
#include "ports/unique_fd.h"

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

LocalFile record_of(const struct stat& st, const FileEntry& entry) {
  return LocalFile{static_cast<std::uint64_t>(st.st_size), entry.sha256, mtime_of(st)};
}

// 0 or the errno that stopped the copy of all of `in` from its start. A write that takes no bytes
// is a full disk, never an I/O fault.
int copy_contents(int in, int out) {
  loff_t from = 0;
  while (true) {
    const ssize_t n = ::copy_file_range(in, &from, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;  // this file system cannot: plain reads and writes
  }
  constexpr std::size_t kBuffer = 1 << 20;
  thread_local std::unique_ptr<char[]> buffer(new char[kBuffer]);
  while (true) {
    const ssize_t n = ::pread(in, buffer.get(), kBuffer, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    from += n;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.get() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      if (w == 0) return ENOSPC;
      done += w;
    }
  }
}

// Renames `from_name` of `from_dir` to the slot, then checks that the file now there is `meant`.
// Anything else (a link or another file swapped in under the name meanwhile) is taken out again
// itself, never followed, and the placement fails; the file meant stays in the staging folder.
Result<void, InstallError> put_in_place(int from_dir, const char* from_name, const Slot& slot, const struct stat& meant,
                                        const std::string& path) {
  if (::renameat(from_dir, from_name, slot.dir.get(), slot.name.c_str()) != 0) {
    return err(InstallError::disk_at(path, errno));
  }
  struct stat now;
  if (::fstatat(slot.dir.get(), slot.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return err(InstallError::disk_at(path, errno));
  }
  if (now.st_dev == meant.st_dev && now.st_ino == meant.st_ino) return {};
  (void)remove_tree_at(slot.dir.get(), slot.name.c_str());
  return err(InstallError::disk(Error::other("another file was put in its place while it was being placed"), path));
}

// The copy is written under a fresh name in the staging folder and renamed over the target, so
// an existing target (a link included) is replaced, never written through, and a reader never
// sees half a file. A copy cut short by a crash is removed with the staging folder by the next
// successful run or by uninstall.
Result<struct stat, InstallError> copy_over(const DownloadedBlob& blob, const Slot& slot, const std::string& path) {
  static std::atomic<unsigned> counter{0};
  for (int tries = 0;; ++tries) {
    const std::string temp = "copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    ports::UniqueFd out(
        ::openat(blob.staging, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid() && errno == EEXIST && tries < 8) continue;  // a leftover of an earlier process with this id
    if (!out.valid()) return err(InstallError::disk_at(path, errno));
    struct stat st;
    int failed = copy_contents(blob.fd, out.get());
    if (failed == 0 && ::fstat(out.get(), &st) != 0) failed = errno;
    if (const int closed = out.close(); failed == 0) failed = closed;
    if (failed != 0) {
      ::unlinkat(blob.staging, temp.c_str(), 0);
      return err(InstallError::disk_at(path, failed));
    }
    if (auto placed = put_in_place(blob.staging, temp.c_str(), slot, st, path); !placed) {
      ::unlinkat(blob.staging, temp.c_str(), 0);
      return err(std::move(placed).error());
    }
    return st;
  }
}

}  // namespace

Result<PlacedFiles, InstallError> place_downloaded_file(const DownloadedBlob& blob,
                                                        std::span<const FileEntry> entries) {
  if (entries.empty()) return PlacedFiles{};
  const FileEntry& primary = entries.front();
  if (!is_safe_path(primary.path)) return err(InstallError::bad_path(primary.path));
  auto primary_slot = prepare_target(blob.root, primary.path);
  if (!primary_slot) return err(std::move(primary_slot).error());

  PlacedFiles placed;
  placed.reserve(entries.size());
  for (const FileEntry& entry : entries.subspan(1)) {
    if (!is_safe_path(entry.path)) return err(InstallError::bad_path(entry.path));
    auto slot = prepare_target(blob.root, entry.path);
    if (!slot) return err(std::move(slot).error());
    auto copied = copy_over(blob, slot.value(), entry.path);
    if (!copied) return err(std::move(copied).error());
    if (blob.written) blob.written->fetch_add(static_cast<std::uint64_t>(copied->st_size), std::memory_order_relaxed);
    placed.emplace_back(entry.path, record_of(copied.value(), entry));
  }

  struct stat st;
  if (::fstat(blob.fd, &st) != 0) return err(InstallError::disk_at(primary.path, errno));
  const std::string name(blob.name);
  if (auto moved = put_in_place(blob.staging, name.c_str(), primary_slot.value(), st, primary.path); !moved) {
    return err(std::move(moved).error());
  }
  placed.emplace_back(primary.path, record_of(st, primary));
  return placed;
}

Result<PlacedFiles, InstallError> place_downloaded_file(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& blob,
                                                        std::span<const FileEntry> entries) {
  if (entries.empty()) return PlacedFiles{};
  const FileEntry& primary = entries.front();
  if (!is_safe_path(primary.path)) return err(InstallError::bad_path(primary.path));
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid()) return err(InstallError::disk_at(game_dir.string(), errno));
  const ports::UniqueFd staging = open_folder(blob.parent_path());
  if (!staging.valid()) return err(InstallError::disk_at(primary.path, errno));
  const std::string name = blob.filename().string();
  const ports::UniqueFd fd(::openat(staging.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return err(InstallError::disk_at(primary.path, errno));
  return place_downloaded_file(DownloadedBlob{root.get(), staging.get(), name, fd.get()}, entries);
}

}  // namespace pelmoran::core

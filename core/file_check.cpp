#include "core/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/stream_sha256.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

constexpr std::size_t kReadSize = 1 << 20;

// Hashes an open file from its start.
Result<std::string> sha256_fd(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // One buffer per thread: the file check hashes many files on each pool worker.
  thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
  StreamSha256 sha;
  while (true) {
    const ssize_t n = ::read(fd, buffer.get(), kReadSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(Error::io(errno));
    }
    if (n == 0) break;
    sha.update(buffer.get(), static_cast<std::size_t>(n));
  }
  return sha.hex();
}

}  // namespace

std::optional<FileStamp> measure_file(int dir_fd, const char* path, const FileEntry& entry) {
  struct stat st;
  if (::fstatat(dir_fd, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // A link, a FIFO or a device is never a file of the build, and reading one may never end.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length != entry.size) return std::nullopt;
  return FileStamp{length, mtime_of(st)};
}

std::optional<FileStamp> confirm_file(int dir_fd, const char* path, const FileEntry& entry, const FileStamp& stamp,
                                      const RecordedFile* previous, bool quick) {
  if (quick && previous && previous->sha256 == entry.sha256 && previous->size == stamp.size &&
      previous->mtime == stamp.mtime) {
    return stamp;
  }
  // Non-blocking, and checked again once open: what stands at the path may have changed since
  // it was measured, and opening a FIFO without a writer would wait for one.
  ports::UniqueFd fd(::openat(dir_fd, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto digest = sha256_fd(fd.get());
  if (!digest || digest.value() != entry.sha256) return std::nullopt;
  return stamp;
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  ports::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return err(Error::io(errno));
  return sha256_fd(fd.get());
}

}  // namespace pelmoran::core

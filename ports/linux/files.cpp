#include "ports/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>

#include "ports/sodium.h"
#include "ports/unique_fd.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;

Error last_error() { return Error::io(errno); }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    // Nothing taken and no error: the device has no room left, and asking again would spin.
    if (n == 0) return err(Error::io(ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes, sets the exact mode when asked, flushes and closes.
Result<void> fill(UniqueFd fd, std::string_view bytes, const ReplaceOptions& options) {
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  // After the write: some file systems clear set-id bits on write.
  if (options.exact_mode && ::fchmod(fd.get(), options.mode & 07777) != 0) return err(last_error());
  if (::fsync(fd.get()) != 0) return err(last_error());
  if (const int e = fd.close(); e != 0) return err(Error::io(e));
  return {};
}

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A fresh temporary file beside `target`: its path and descriptor.
Result<std::pair<fs::path, UniqueFd>> create_temporary(const fs::path& target, const ReplaceOptions& options) {
  const fs::path folder = target.parent_path();
  if (!options.temp_name.empty()) {
    // A fixed name may hold a leftover of an interrupted write (or something planted there).
    const fs::path temp = folder / options.temp_name;
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return err(last_error());
    UniqueFd fd(::open(temp.c_str(), kCreateFlags, options.mode & 07777));
    if (!fd.valid()) return err(last_error());
    return std::make_pair(temp, std::move(fd));
  }
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(12, 'x');
    for (char& c : suffix) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    const fs::path temp = folder / ("." + target.filename().string() + "." + suffix + ".tmp");
    UniqueFd fd(::open(temp.c_str(), kCreateFlags, options.mode & 07777));
    if (fd.valid()) return std::make_pair(temp, std::move(fd));
    if (errno != EEXIST) return err(last_error());
  }
  return err(Error::io(EEXIST));
}

}  // namespace

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return err(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(last_error());
  if (S_ISDIR(st.st_mode)) return err(Error::io(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(Error::other("not a regular file"));
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > max_bytes) return err(Error::io(EFBIG));
  std::string out;
  out.reserve(size);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    if (n == 0) return out;
    // The file may have grown since fstat.
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return err(Error::io(EFBIG));
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> replace_file(const fs::path& target, std::string_view bytes, const ReplaceOptions& options) {
  sodium_ready();
  auto temp = create_temporary(target, options);
  if (!temp) return err(std::move(temp).error());
  auto [temp_path, fd] = std::move(temp).value();
  auto fail = [&temp_path](Error error) {
    ::unlink(temp_path.c_str());
    return err(std::move(error));
  };
  if (auto filled = fill(std::move(fd), bytes, options); !filled) return fail(std::move(filled).error());
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return fail(last_error());
  const fs::path folder = target.parent_path();
  return sync_dir(folder.empty() ? fs::path(".") : folder);
}

Result<void> write_new_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), kCreateFlags, mode & 07777));
  if (!fd.valid()) return err(last_error());
  return fill(std::move(fd), bytes, ReplaceOptions{mode, false, {}});
}

Result<bool> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return err(last_error());
}

Result<void> remove_empty_dir(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return err(last_error());
  return {};
}

Result<void> make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (ec) return err(Error::io(ec));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(last_error());
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return err(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(last_error());
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return err(Error::other("not a private folder of this user"));
  }
  return {};
}

Result<void> sync_dir(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return err(last_error());
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return err(last_error());
  return {};
}

}  // namespace pelmoran::ports

/*
 * Implements the file reads and the durable replacement on Linux. create_temporary makes a
 * randomly named hidden file beside the target with O_EXCL and O_NOFOLLOW. FileReplacement owns
 * that path and descriptor: write() appends through write_all, and commit() runs finish_file
 * (optional exact mode, fsync, close), renames the file over the target and flushes the folder.
 * Every failed step calls discard(), which closes and unlinks the temporary, so the target stays
 * as it was. check_replace_allowed reuses create_temporary as a real probe after judging the old
 * name from statx.
 */
#include "ports/files.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "ports/sodium.h"
#include "ports/unique_fd.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must run straight after the failing call, before anything else can change
// errno.
Error last_error() { return Error::io(errno); }

// write may take fewer bytes than asked, so this loops until all are taken; EINTR just asks again.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    // Nothing taken and no error: the device has no room left, and asking again would spin.
    if (n == 0) return err(Error::io(ENOSPC));
    // For example, 100 bytes with 60 taken leaves 40 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Sets the exact mode when asked, flushes and closes.
Result<void> finish_file(UniqueFd fd, bool exact_mode, unsigned mode) {
  // After the write: some file systems clear set-id bits on write.
  if (exact_mode && ::fchmod(fd.get(), mode & 07777) != 0) return err(last_error());
  // The data reaches the disk before the rename can make the file visible. close's own error is
  // reported too, not dropped.
  if (::fsync(fd.get()) != 0) return err(last_error());
  if (const int e = fd.close(); e != 0) return err(Error::io(e));
  return {};
}

// O_CREAT with O_EXCL fails on anything already at the name, a dangling link included; O_NOFOLLOW
// also refuses a link.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A fresh temporary file beside `target`: its path and descriptor.
Result<std::pair<fs::path, UniqueFd>> create_temporary(const fs::path& target, const ReplaceOptions& options) {
  const fs::path folder = target.parent_path();
  // sizeof counts the terminating NUL, hence the -1 below: randombytes_uniform(36) picks one of
  // the 36 characters evenly.
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  sodium_ready();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(12, 'x');
    for (char& c : suffix) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    // For the target "settings.json" the name is ".settings.json.<12 characters>.tmp". It sits in
    // the same folder, so the later rename stays on one file system.
    const fs::path temp = folder / ("." + target.filename().string() + "." + suffix + ".tmp");
    UniqueFd fd(::open(temp.c_str(), kCreateFlags, options.mode & 07777));
    if (fd.valid()) return std::make_pair(temp, std::move(fd));
    // Only a name collision tries again; any other failure (EACCES, EROFS) ends at once. After 100
    // collisions the answer is EEXIST.
    if (errno != EEXIST) return err(last_error());
  }
  return err(Error::io(EEXIST));
}

// Whether this thread may remove another user's name from a sticky folder (CAP_FOWNER).
bool overrides_sticky_folders() {
  // capget with version 3 fills two 32-bit words; CAP_TO_INDEX picks the word and CAP_TO_MASK the
  // bit. A failed call counts as lacking the capability.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

bool has_attribute(const struct statx& status, std::uint64_t attributes) {
  // An attribute counts only where stx_attributes_mask says the file system reports it.
  return (status.stx_attributes & status.stx_attributes_mask & attributes) != 0;
}

// What the kernel asks before a rename takes the old name away, read from the two statuses.
std::optional<ReplaceRefused> old_name_held(const struct statx& folder, const struct statx& target) {
  if (has_attribute(folder, STATX_ATTR_APPEND)) {
    return ReplaceRefused{true, Error::other("the folder is append-only")};
  }
  if (has_attribute(target, STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) {
    return ReplaceRefused{false, Error::other("the file is immutable or append-only")};
  }
  const auto user = ::geteuid();
  // In a sticky folder a name may go only by the file's owner, the folder's owner, or a holder of
  // CAP_FOWNER.
  if ((folder.stx_mode & S_ISVTX) != 0 && target.stx_uid != user && folder.stx_uid != user &&
      !overrides_sticky_folders()) {
    return ReplaceRefused{false, Error::other("the file is another user's, in a folder with the sticky bit")};
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps the open of a FIFO with no writer from blocking.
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
  auto replacement = FileReplacement::begin(target, options);
  if (!replacement) return err(std::move(replacement).error());
  if (auto written = replacement.value().write(bytes); !written) return written;
  return replacement.value().commit();
}

Result<FileReplacement> FileReplacement::begin(const fs::path& target, const ReplaceOptions& options) {
  auto temp = create_temporary(target, options);
  if (!temp) return err(std::move(temp).error());
  FileReplacement replacement;
  replacement.target_ = target;
  replacement.temp_ = std::move(temp.value().first);
  replacement.fd_ = std::move(temp.value().second);
  replacement.mode_ = options.mode;
  replacement.exact_mode_ = options.exact_mode;
  return replacement;
}

// The exchange leaves other's temp_ empty, so its destructor cannot unlink the file this object
// now owns.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)),
      mode_(other.mode_),
      exact_mode_(other.exact_mode_) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    // This object's own temporary file is removed before it takes over other's.
    discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    fd_ = std::move(other.fd_);
    mode_ = other.mode_;
    exact_mode_ = other.exact_mode_;
  }
  return *this;
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() noexcept {
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Result<void> FileReplacement::write(std::string_view bytes) {
  // fd_ is invalid after a discard or a commit, so a write after either gets EBADF.
  if (!fd_.valid()) return err(Error::io(EBADF));
  auto written = write_all(fd_.get(), bytes);
  if (!written) discard();
  return written;
}

Result<void> FileReplacement::commit() {
  if (!fd_.valid()) return err(Error::io(EBADF));
  auto fail = [this](Error error) {
    discard();
    return err(std::move(error));
  };
  // fd_ is moved in and closed there, so a later fail() has only the temporary name left to
  // unlink.
  auto finished = finish_file(std::move(fd_), exact_mode_, mode_);
  if (!finished) return fail(std::move(finished).error());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(last_error());
  // Cleared at once: the temporary name is now the target's, and a discard must not unlink it. A
  // sync_dir failure below still reports an error, though the target is already replaced.
  temp_.clear();
  const fs::path folder = target_.parent_path();
  // A bare file name has an empty parent, which means the current folder.
  return sync_dir(folder.empty() ? fs::path(".") : folder);
}

// AT_EACCESS judges by the effective ids rather than the real ones.
bool writable_by_this_user(const fs::path& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

Result<void> write_new_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), kCreateFlags, mode & 07777));
  if (!fd.valid()) return err(last_error());
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  // With exact_mode false, the mode given to open applies, less the umask.
  return finish_file(std::move(fd), false, mode);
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
  // EEXIST is accepted here; check_private_dir then judges whatever stands there.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(last_error());
  return check_private_dir(dir);
}

Result<void> check_private_dir(const fs::path& dir) {
  // O_NOFOLLOW makes a link at `dir` fail rather than be followed.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return err(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(last_error());
  // 077 covers every group and other permission bit.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return err(Error::other("not a private folder of this user"));
  }
  return {};
}

Result<void> sync_dir(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return err(last_error());
  // EINVAL and ENOTSUP come from file systems that cannot flush a folder; they count as done.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return err(last_error());
  return {};
}

Result<void, ReplaceRefused> check_replace_allowed(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  struct statx folder_status {};
  struct statx target_status {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &folder_status) != 0) {
    return err(ReplaceRefused{true, last_error()});
  }
  // AT_SYMLINK_NOFOLLOW, because rename replaces a link itself. A missing target is refused with
  // ENOENT and by_folder false.
  if (::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &target_status) != 0) {
    return err(ReplaceRefused{false, last_error()});
  }
  // Before the probe: an append-only folder would keep it.
  if (auto held = old_name_held(folder_status, target_status)) return err(std::move(*held));
  auto probe = create_temporary(target, ReplaceOptions{.mode = 0600});
  if (!probe) return err(ReplaceRefused{true, std::move(probe).error()});
  // The probe's descriptor is closed before its name is unlinked.
  probe.value().second.reset();
  if (::unlink(probe.value().first.c_str()) != 0) return err(ReplaceRefused{true, last_error()});
  return {};
}

}  // namespace pelmoran::ports

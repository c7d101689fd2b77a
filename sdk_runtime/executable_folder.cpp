/*
 * Carries out ExecutableFolder's file operations with the *at system calls against one directory
 * descriptor, so each name is looked up inside that folder and nowhere else. open first gets a
 * descriptor for the game folder, then opens the executable's parent beneath it as an O_PATH
 * directory, which the object keeps. The failing calls become Error::io values built from errno,
 * except remove_tree and the final close, which pass on the error number that they return.
 */
#include "sdk_runtime/executable_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "core/beneath.h"

namespace pelmoran::sdk_runtime {
namespace {

// Reads errno at the moment it is called, so it has to come straight after the failing call,
// before anything else can change errno.
Err<Error> last_error() { return err(Error::io(errno)); }

}  // namespace

std::optional<ExecutableFolder> ExecutableFolder::open(const std::filesystem::path& game_dir,
                                                       std::string_view executable) {
  const ports::UniqueFd root = core::open_folder(game_dir);
  if (!root.valid()) return std::nullopt;
  ports::UniqueFd folder = core::open_beneath(root.get(), core::parent_of(executable), O_PATH | O_DIRECTORY);
  if (!folder.valid()) return std::nullopt;
  return ExecutableFolder(std::move(folder));
}

bool ExecutableFolder::holds_file(const std::string& name) const {
  struct stat st;
  // Flag 0 follows a link at `name`, so a link to a regular file counts; a missing name or a
  // dangling link makes fstatat fail and gives false.
  return ::fstatat(folder_.get(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool ExecutableFolder::holds_anything(const std::string& name) const {
  struct stat st;
  // AT_SYMLINK_NOFOLLOW stats the link itself, so a dangling link still counts as present.
  return ::fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<std::string> ExecutableFolder::read(const std::string& name) const {
  // Without waiting: what was swapped in since the look may be a FIFO.
  const ports::UniqueFd fd(::openat(folder_.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  // Checked on the opened descriptor rather than the name, so the file that is read is the one
  // that was checked.
  if (!S_ISREG(st.st_mode)) return err(Error::other("not a regular file"));
  std::string bytes;
  // The size is only a hint. The loop reads until end of file, so a file that grows or shrinks
  // meanwhile is still read whole.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> ExecutableFolder::rename(const std::string& from, const std::string& to) const {
  if (::renameat(folder_.get(), from.c_str(), folder_.get(), to.c_str()) != 0) return last_error();
  return {};
}

Result<void> ExecutableFolder::remove_file(const std::string& name) const {
  // ENOENT counts as success because nothing left at the name is the wanted outcome, so removing
  // twice is harmless.
  if (::unlinkat(folder_.get(), name.c_str(), 0) != 0 && errno != ENOENT) return last_error();
  return {};
}

Result<void> ExecutableFolder::remove_tree(const std::string& name) const {
  if (const int failed = core::remove_tree_at(folder_.get(), name.c_str()); failed != 0 && failed != ENOENT) {
    return err(Error::io(failed));
  }
  return {};
}

Result<void> ExecutableFolder::write_new(const std::string& name, std::string_view bytes) const {
  // Clearing the name first lets O_EXCL succeed. If something reappears there before the open,
  // O_EXCL with O_NOFOLLOW fails instead of writing through it.
  if (auto removed = remove_file(name); !removed) return removed;
  ports::UniqueFd fd(::openat(folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return last_error();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A partial write only advances the view: of 100 bytes with n = 60, the next pass writes the
    // remaining 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before closing, so the bytes are on disk before a caller renames the file into place.
  if (::fsync(fd.get()) != 0) return last_error();
  if (const int failed = fd.close(); failed != 0) return err(Error::io(failed));
  return {};
}

}  // namespace pelmoran::sdk_runtime

#pragma once
// Whole-file reads and the one durable way to replace a file: a temporary file in the same folder
// is written, flushed to the disk and renamed over the target, then the folder itself is flushed,
// so that a reader (and the disk after a crash) sees the old file or the new one, never a part.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "ports/unique_fd.h"

namespace pelmoran::ports {

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// The most a configuration file of the user's (settings, mimeapps.list) may hold; far more than
// any real one.
inline constexpr std::size_t kConfigFileLimit = 1024 * 1024;

// The whole of a regular file, after links. What stands at `path` is opened without waiting
// (a FIFO with no writer, a device) and checked before a byte is read: a folder fails with
// EISDIR, anything else that is not a regular file with "not a regular file", and a file larger
// than `max_bytes` with EFBIG, without reading it.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = kNoSizeLimit);

struct ReplaceOptions {
  // Permission bits of the new file, less the umask; or exactly these bits when `exact_mode`.
  unsigned mode = 0644;
  bool exact_mode = false;
};

// Replaces `target` with `bytes`. The temporary file is created anew (O_EXCL) and never through a
// link; on failure it is removed and the target is as it was.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          const ReplaceOptions& options = {});

// The same replacement written in pieces, for contents too large to hold in memory: begin()
// creates the temporary file, write() appends, commit() sets the mode, flushes and renames it over
// the target. Dropped before the commit (or after a failed step), it removes its temporary file
// and the target is as it was.
class FileReplacement {
 public:
  static Result<FileReplacement> begin(const std::filesystem::path& target, const ReplaceOptions& options = {});
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  Result<void> write(std::string_view bytes);
  Result<void> commit();

 private:
  FileReplacement() = default;
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
  unsigned mode_ = 0;
  bool exact_mode_ = false;
};

// Why this process may not replace a file.
struct ReplaceRefused {
  // The folder takes no new file or gives up no name (its permissions, a read-only file system,
  // an immutable or append-only folder); otherwise the file itself is held (immutable or
  // append-only, or another user's in a sticky folder).
  bool by_folder = false;
  Error error;
};

// Whether replace_file (or FileReplacement) may put a new file in place of `target`: create a
// file in its folder and rename it over the old name. The folder's part is tried for real, with a
// temporary file created and removed at once; the old name's part cannot be tried without
// replacing it, so it is read from the file's and the folder's status as the kernel reads it.
Result<void, ReplaceRefused> check_replace_allowed(const std::filesystem::path& target);

// Whether this process's user may write `path` itself, as the kernel would judge an open for
// writing (its effective ids, a read-only file system too).
bool writable_by_this_user(const std::filesystem::path& path);

// Writes a new file whole and flushes it to the disk; an existing file or link there is refused.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Removes a file or a link (never what it points to): true when one was removed, false when
// nothing was there. A folder is refused.
Result<bool> remove_file(const std::filesystem::path& path);

// Removes a folder only when it is empty, and never through a link.
Result<void> remove_empty_dir(const std::filesystem::path& path);

// Creates `dir` with mode 0700 (missing parents as usual) or takes the one already there, which
// must pass check_private_dir.
Result<void> make_private_dir(const std::filesystem::path& dir);

// Succeeds when `dir` is a folder, not a link, owned by this user and closed to everyone else.
Result<void> check_private_dir(const std::filesystem::path& dir);

// Flushes a folder's entries (new names, renames) to the disk. File systems that cannot do so
// count as done.
Result<void> sync_dir(const std::filesystem::path& dir);

}  // namespace pelmoran::ports

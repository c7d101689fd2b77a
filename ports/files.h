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
  // The temporary file's name in the target's folder, where a file format fixes it
  // ("state.json.tmp"); empty: a fresh name that no one else can have prepared.
  std::string_view temp_name = {};
};

// Replaces `target` with `bytes`. The temporary file is created anew (O_EXCL) and never through a
// link; on failure it is removed and the target is as it was.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                   const ReplaceOptions& options = {});

// Writes a new file whole and flushes it to the disk; an existing file or link there is refused.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Removes a file or a link (never what it points to): true when one was removed, false when
// nothing was there. A folder is refused.
Result<bool> remove_file(const std::filesystem::path& path);

// Removes a folder only when it is empty, and never through a link.
Result<void> remove_empty_dir(const std::filesystem::path& path);

// Creates `dir` with mode 0700 (missing parents as usual) or takes the one already there, which
// must be a folder, not a link, owned by this user and closed to everyone else.
Result<void> make_private_dir(const std::filesystem::path& dir);

// Flushes a folder's entries (new names, renames) to the disk. File systems that cannot do so
// count as done.
Result<void> sync_dir(const std::filesystem::path& dir);

}  // namespace pelmoran::ports

#pragma once
// Whether a file on disk is the file a manifest entry describes.
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "core/install_state.h"
#include "core/manifest.h"

namespace pelmoran::core {

// SHA-256 of the file's content as 64 lower-case hex digits; streams through a 1 MiB buffer.
Result<std::string> sha256_file(const std::filesystem::path& path);

// What the check found about a matching file; its sha256 is always the entry's.
struct FileStamp {
  std::uint64_t size = 0;
  Uint128 mtime = 0;
};

// Whether the file at `path`, relative to the open folder `dir_fd` (or AT_FDCWD), is the entry's
// file, in two steps, for a caller that measures every file before the previous record is at hand;
// a stamp holds its length and last-write time freshly read. measure_file: the stamp of a regular
// file of the entry's length, else nothing, from its metadata alone: a wrong length, or anything
// but a regular file (a link at the path included), is refused without reading, and never waits.
// confirm_file: that stamp when the previous record vouches for it (with `quick`: the entry's
// sha256, the file's length and its current mtime) or the content hashes to the entry's sha256,
// else nothing. For a caller that checks many files of one folder: no path is built and nothing
// is allocated per file.
std::optional<FileStamp> measure_file(int dir_fd, const char* path, const FileEntry& entry);
std::optional<FileStamp> confirm_file(int dir_fd, const char* path, const FileEntry& entry, const FileStamp& stamp,
                                      const RecordedFile* previous, bool quick);

}  // namespace pelmoran::core

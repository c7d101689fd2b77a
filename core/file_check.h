#pragma once
// Whether a file on disk is the file a manifest entry describes.
#include <filesystem>
#include <optional>
#include <string>

#include "core/install_state.h"
#include "core/io_error.h"
#include "core/manifest.h"
#include "core/result.h"

namespace pelmoran::core {

// SHA-256 of the file's content as 64 lower-case hex digits; streams through a 1 MiB buffer.
Result<std::string, IoError> sha256_file(const std::filesystem::path& path);

// A LocalFile (length and last-write time freshly read) when the file at `joined_path` is the
// entry's file, else nothing. A wrong length is refused without reading. With `quick`, a
// previous record with the entry's sha256, the file's length and its current mtime is trusted
// without hashing.
std::optional<LocalFile> check_file(const std::filesystem::path& joined_path, const FileEntry& entry,
                                    const std::optional<LocalFile>& previous, bool quick);

}  // namespace pelmoran::core

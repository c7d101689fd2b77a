#pragma once
// File helpers of the SDK runtime folder and the library placement: whole-file reads, writes that
// reach the disk before anything is renamed over them, and the lock that keeps a launch from
// reading the runtime root while a sync swaps versions in it.
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "base/result.h"

namespace pelmoran::sdk_runtime {

// Held exclusively by a sync while it renames, rewrites `current` and removes old versions;
// shared by a launch while it resolves the current version and places its library.
std::shared_mutex& runtime_disk_lock();

Result<std::string, IoError> read_whole_file(const std::filesystem::path& path);

// Created or truncated, written whole and flushed to the disk before it is closed.
Result<void, IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (new names, renames) to the disk.
Result<void, IoError> sync_dir(const std::filesystem::path& dir);

// rename(2), with its errno as the error.
Result<void, IoError> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace pelmoran::sdk_runtime

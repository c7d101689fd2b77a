#pragma once
// File helpers of the SDK runtime folder and the library placement: renames with their I/O error,
// digests, and the lock that keeps a launch from reading the runtime root while a sync swaps
// versions in it. Reading and writing whole files goes through ports/files.h.
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::sdk_runtime {

// Held exclusively by a sync while it renames, rewrites `current` and removes old versions;
// shared by a launch while it resolves the current version and places its library.
std::shared_mutex& runtime_disk_lock();

// rename(2), with its errno as the error.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace pelmoran::sdk_runtime

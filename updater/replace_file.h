#pragma once
// Whole-file replacement that never leaves a partly written file under the final name: a
// temporary file in the same folder is written, given its mode, flushed to disk and renamed over
// the target; then the folder itself is flushed so the rename survives a crash.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace pelmoran::updater {

// Writes `bytes` as `target` with permission bits `mode`. Errors name the step and the system's text.
Result<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// Replaces the program file, keeping its current permission bits. The running process keeps its
// old image; the next start runs the new one.
Result<void, std::string> replace_program(const std::filesystem::path& program, std::string_view bytes);

// The whole file; an error text with the system's reason.
Result<std::string, std::string> read_whole_file(const std::filesystem::path& file, std::size_t max_size);

}  // namespace pelmoran::updater

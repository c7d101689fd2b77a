#pragma once
// The updater's own files: the kept package and the program file it replaces, both through the
// one durable replacement of ports/files.h.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelmoran::updater {

// Writes `bytes` as `target` with exactly the permission bits `mode`. Errors name the file and
// the system's text.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, unsigned mode);

// Replaces the program file, keeping its current permission bits. The running process keeps its
// old image; the next start runs the new one.
Result<void> replace_program(const std::filesystem::path& program, std::string_view bytes);

// The whole file; an error text with the system's reason.
Result<std::string> read_whole_file(const std::filesystem::path& file, std::size_t max_size);

}  // namespace pelmoran::updater

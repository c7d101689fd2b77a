#pragma once
// Which recorded files no longer look as they did when they were recorded.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "core/install_state.h"

namespace pelmoran::core {

// Recorded paths (in the record's order) whose length or last-write time differ from the
// record, that are missing or unreadable, or that safe_join refuses. Reads metadata only.
std::vector<std::string> changed_files(const InstallState& state, const std::filesystem::path& game_dir);

// The recorded executable looked up below the game folder without following a link in any
// component. Refused with "bad executable path: {executable} ..." and the reason: it lies in the
// engine's own folder, beneath a file, or goes through a link and so may resolve outside the
// folder. A missing file is left for the start to report.
Result<void> check_executable_inside(const std::filesystem::path& game_dir, std::string_view executable);

}  // namespace pelmoran::core

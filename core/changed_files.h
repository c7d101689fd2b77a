#pragma once
// Which recorded files no longer look as they did when they were recorded.
#include <filesystem>
#include <string>
#include <vector>

#include "core/install_state.h"

namespace pelmoran::core {

// Recorded paths (in the record's order) whose length or last-write time differ from the
// record, that are missing or unreadable, or that safe_join refuses. Reads metadata only.
std::vector<std::string> changed_files(const InstallState& state, const std::filesystem::path& game_dir);

}  // namespace pelmoran::core

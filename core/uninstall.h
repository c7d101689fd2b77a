#pragma once
// Removing an installed game: exactly the recorded files, the engine folder, and the game
// folder when nothing else is left in it.
#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "base/result.h"

namespace pelmoran::core {

// Returns how many recorded files were deleted. Every failure along the way is skipped; files
// the record does not name stay.
Result<std::uint64_t> uninstall(const std::filesystem::path& game_dir);

}  // namespace pelmoran::core

#pragma once
// The game's own SDK library that the placement moved aside beside the executable.
#include <filesystem>

namespace pelmoran::games {

// Before an uninstall: removes the backup, which the record does not name (left there it would
// keep its folder and the game folder on the disk). Resolved below the game folder without
// following a link in any component, so a folder swapped for a link never leads the removal
// outside; a folder standing at the name is left. Failures are ignored.
void remove_sdk_backup(const std::filesystem::path& game_dir);

}  // namespace pelmoran::games

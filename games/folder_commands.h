#pragma once
// open_game_dir shows a game's folder in the desktop's file manager; uninstall_game removes an
// installed game from the disk.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "games/game_library.h"
#include "games/launch.h"

namespace pelmoran::games {

// Shows a folder; fails when it cannot be shown.
using FolderOpener = std::function<Result<void>(const std::filesystem::path& dir)>;

// `xdg-open DIR`, started without a shell; waits, with a bound, for its verdict, and fails with its
// own words when no program on this desktop shows folders. DIR must be absolute, so it can never
// read as an option. Blocks the calling thread meanwhile.
Result<void> open_folder_in_file_manager(const std::filesystem::path& dir);

// Null once the file manager took the folder. Rejects with other: "bad slug", the system's text
// when the folder is missing, unreadable or not a folder, or the opener's own when it failed.
CommandAnswer open_game_dir(const GameLibrary& library, const std::string& slug,
                            const FolderOpener& opener = open_folder_in_file_manager);

// The number of recorded files deleted. Rejects with already_running while the game runs, other
// "bad slug", or other "Установка уже идёт" while an install or verify of the game runs.
CommandAnswer uninstall_game(const GameLibrary& library, const std::string& slug);

}  // namespace pelmoran::games

#pragma once
// open_game_dir shows a game's folder in the desktop's file manager; uninstall_game removes an
// installed game from the disk.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "games/launcher_services.h"
#include "games/launch.h"

namespace pelmoran::games {

// Shows a folder, then calls `shown` once with the verdict, and `ended` once the opener has ended:
// each at once, or later from another thread.
using FolderShown = std::function<void(Result<void>)>;
using OpenerEnded = std::function<void()>;
using FolderOpener = std::function<void(const std::filesystem::path& dir, FolderShown shown, OpenerEnded ended)>;

// `xdg-open DIR`, started without a shell; its verdict comes within a bound, and fails with its own
// words when no program on this desktop shows folders, or at once when too many openers started
// earlier have not ended yet. DIR must be absolute, so it can never read as an option. No thread
// waits for it meanwhile.
void open_folder_in_file_manager(const std::filesystem::path& dir, FolderShown shown, OpenerEnded ended);

// The answer of open_game_dir, given once: at once, or later from another thread.
using OpenAnswer = std::function<void(CommandAnswer)>;

// Opens game folders, one opener at a time for each folder, until it ends: a call for a folder
// whose opener has not given its verdict yet gets that verdict when it comes; one whose opener
// gave its verdict and still runs (a file manager it keeps open, or one that hangs) gets that
// verdict at once. No other opener starts for the folder meanwhile. The opener gets the answers'
// thread; calls may come from any thread.
class FolderOpenings {
 public:
  explicit FolderOpenings(FolderOpener opener = open_folder_in_file_manager);

  // Null once the file manager took the folder. Rejects with other: "bad slug", the system's text
  // when the folder is missing, unreadable or not a folder, or the opener's own when it failed.
  void open_game_dir(const LauncherServices& launcher, const std::string& slug, OpenAnswer answer);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The number of recorded files deleted. Rejects with already_running while the game runs, other
// "bad slug", or other "Установка уже идёт" while an install or verify of the game runs.
CommandAnswer uninstall_game(const LauncherServices& launcher, const std::string& slug);

}  // namespace pelmoran::games

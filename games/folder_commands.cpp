#include "games/folder_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/install_state.h"
#include "core/paths.h"
#include "core/uninstall.h"
#include "games/launch.h"
#include "games/running_games.h"
#include "games/sdk_backup.h"
#include "ports/desktop.h"

namespace pelmoran::games {
Result<void> open_folder_in_file_manager(const std::filesystem::path& dir) {
  return ports::open_with_desktop_and_wait(dir.string());
}

CommandAnswer open_game_dir(const GameLibrary& library, const std::string& slug, const FolderOpener& opener) {
  auto dir = library.game_dir(slug);
  if (!dir) return err(std::move(dir).error());
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(dir.value(), ec);
  if (ec) return err(Error::io(ec));
  const auto status = std::filesystem::status(folder, ec);
  if (ec) return err(Error::io(ec));
  // Only a folder is handed to the opener: a file there would be opened (or run) by its handler.
  if (!std::filesystem::is_directory(status)) return err(Error::io(ENOTDIR));
  if (auto opened = opener(folder); !opened) return err(Error::other(opened.error().text()));
  return nlohmann::json(nullptr);
}

CommandAnswer uninstall_game(const GameLibrary& library, const std::string& slug) {
  if (library.running->contains(slug)) return err(Error::already_running());
  auto dir = library.game_dir(slug);
  if (!dir) return err(std::move(dir).error());

  // While files are deleted the slug is claimed like an install, so that neither can run
  // alongside the other in the same folder.
  auto slot = library.installs->claim(slug);
  if (!slot) return err(Error::other("Установка уже идёт"));

  const std::filesystem::path& game_dir = dir.value();
  remove_sdk_backup(game_dir);
  auto removed = core::uninstall(game_dir);
  slot.reset();
  if (!removed) return err(Error::other(removed.error().text()));
  return nlohmann::json(removed.value());
}

}  // namespace pelmoran::games

#include "games/folder_commands.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "core/uninstall.h"
#include "games/running_games.h"

extern char** environ;

namespace pelmoran::games {

std::optional<std::string> open_folder_in_file_manager(const std::filesystem::path& dir) {
  std::string program = "xdg-open";
  std::string target = dir.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return io_error_text(rc);
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a reaper the finished opener stays a zombie until the launcher exits; harmless.
  }
  return std::nullopt;
}

CommandAnswer open_game_dir(const GameLibrary& library, const std::string& slug, const FolderOpener& opener) {
  auto dir = library.game_dir(slug);
  if (!dir) return err(std::move(dir).error());
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(dir.value(), ec);
  if (ec) return err(io_error_to_app_error(ec));
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return err(io_error_to_app_error(errno));
  // Only a folder is handed to the opener: a file there would be opened (or run) by its handler.
  if (!S_ISDIR(st.st_mode)) return err(io_error_to_app_error(ENOTDIR));
  if (auto failure = opener(folder)) return err(AppError::other(std::move(*failure)));
  return nlohmann::json(nullptr);
}

CommandAnswer uninstall_game(const GameLibrary& library, const std::string& slug) {
  if (library.running->contains(slug)) return err(AppError::already_running());
  auto dir = library.game_dir(slug);
  if (!dir) return err(std::move(dir).error());

  // While files are deleted the slug is claimed like an install, so that neither can run
  // alongside the other in the same folder.
  auto slot = library.installs->claim(slug);
  if (!slot) return err(AppError::other("Установка уже идёт"));

  auto removed = core::uninstall(dir.value());
  slot.reset();
  if (!removed) return err(AppError::other(removed.error().text()));
  return nlohmann::json(removed.value());
}

}  // namespace pelmoran::games

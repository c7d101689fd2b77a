#include "games/folder_commands.h"

#include <cerrno>
#include <exception>
#include <map>
#include <optional>
#include <mutex>
#include <vector>
#include <system_error>

#include "core/install_state.h"
#include "core/paths.h"
#include "core/player_texts.h"
#include "core/uninstall.h"
#include "games/launch.h"
#include "games/running_games.h"
#include "games/sdk_backup.h"
#include "ports/desktop.h"

namespace pelmoran::games {

void open_folder_in_file_manager(const std::filesystem::path& dir, FolderShown shown, OpenerEnded ended) {
  ports::open_with_desktop_then(dir.string(), std::move(shown), ports::kOpenerVerdictBound, std::move(ended));
}

namespace {

// The game's folder as the opener gets it: absolute, and there as a folder.
Result<std::filesystem::path> folder_to_show(const LauncherServices& launcher, const std::string& slug) {
  auto dir = launcher.game_dir(slug);
  if (!dir) return err(std::move(dir).error());
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(dir.value(), ec);
  if (ec) return err(Error::io(ec));
  const auto status = std::filesystem::status(folder, ec);
  if (ec) return err(Error::io(ec));
  // Only a folder is handed to the opener: a file there would be opened (or run) by its handler.
  if (!std::filesystem::is_directory(status)) return err(Error::io(ENOTDIR));
  return folder;
}

}  // namespace

struct FolderOpenings::Shared {
  FolderOpener opener;
  std::mutex mutex;
  // Each folder whose opener has not ended: the answers waiting for its verdict, or the verdict.
  struct Opening {
    std::vector<OpenAnswer> waiting;
    std::optional<CommandAnswer> verdict;
  };
  std::map<std::string, Opening> openings;
};

FolderOpenings::FolderOpenings(FolderOpener opener) : shared_(std::make_shared<Shared>()) {
  shared_->opener = std::move(opener);
}

void FolderOpenings::open_game_dir(const LauncherServices& launcher, const std::string& slug, OpenAnswer answer) {
  auto folder = folder_to_show(launcher, slug);
  if (!folder) return answer(err(std::move(folder).error()));
  const std::string key = folder.value().string();
  {
    std::unique_lock lock(shared_->mutex);
    auto [opening, first] = shared_->openings.try_emplace(key);
    if (!first) {
      if (!opening->second.verdict) {
        opening->second.waiting.push_back(std::move(answer));  // the opener under way answers this call too
        return;
      }
      const CommandAnswer verdict = *opening->second.verdict;
      lock.unlock();
      return answer(verdict);
    }
    opening->second.waiting.push_back(std::move(answer));
  }
  const FolderShown shown = [shared = shared_, key](Result<void> verdict) {
    const CommandAnswer answer =
        verdict ? CommandAnswer(nlohmann::json(nullptr)) : CommandAnswer(err(Error::other(verdict.error().text())));
    std::vector<OpenAnswer> answers;
    {
      std::lock_guard lock(shared->mutex);
      const auto found = shared->openings.find(key);
      if (found == shared->openings.end() || found->second.verdict) return;
      answers = std::move(found->second.waiting);
      found->second.verdict = answer;
    }
    for (const auto& each : answers) each(answer);
  };
  const OpenerEnded ended = [shared = shared_, key] {
    std::lock_guard lock(shared->mutex);
    shared->openings.erase(key);
  };
  try {
    shared_->opener(folder.value(), shown, ended);
  } catch (const std::exception& error) {
    shown(err(Error::other(error.what())));
    ended();
  }
}

CommandAnswer uninstall_game(const LauncherServices& launcher, const std::string& slug) {
  if (launcher.running->contains(slug)) return err(Error::already_running());
  auto dir = launcher.game_dir(slug);
  if (!dir) return err(std::move(dir).error());

  // While files are deleted the slug is claimed like an install, so that neither can run
  // alongside the other in the same folder.
  auto slot = launcher.installs->claim(slug);
  if (!slot) return err(Error::other(std::string(core::kInstallRunningText)));

  const std::filesystem::path& game_dir = dir.value();
  remove_sdk_backup(game_dir);
  auto removed = core::uninstall(game_dir);
  slot.reset();
  if (!removed) return err(Error::other(removed.error().text()));
  return nlohmann::json(removed.value());
}

}  // namespace pelmoran::games

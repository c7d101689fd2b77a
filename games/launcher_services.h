#pragma once
// What the game commands need of the launcher around them: where a game's folder is, which games
// run, which games an install holds, and the presence channel. The shell fills it from its state.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "core/install_slots.h"
#include "games/running_games.h"

namespace pelmoran::discord {
class PresenceSender;
}

namespace pelmoran::games {

struct LauncherServices {
  // The game's folder under the current library folder, or the refusal of the slug.
  std::function<Result<std::filesystem::path>(std::string_view slug)> game_dir;
  std::shared_ptr<RunningGames> running;              // never null
  core::InstallSlots* installs = nullptr;             // never null
  std::shared_ptr<discord::PresenceSender> presence;  // may be null: nothing is sent
  std::function<bool()> discord_rpc;                  // the setting as it is now
};

}  // namespace pelmoran::games

#pragma once
// The two path rules shared by the game commands: the effective library folder and a game's
// folder in it.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "shell/settings.h"

namespace pelmoran::shell {

struct AppState;

// library_dir when set and not empty (as stored), else "games" in the local folder; stops
// fatally with "data dir" when that is needed and cannot be resolved. Creates nothing.
std::filesystem::path games_dir(const Settings& settings);

// The game's folder under the current library folder, or AppError other "bad slug". Takes the
// settings lock for the computation only; the caller must not hold it.
Result<std::filesystem::path> game_dir_for_slug(AppState& state, std::string_view slug);

}  // namespace pelmoran::shell

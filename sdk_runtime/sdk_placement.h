#pragma once
// Putting the current runtime's signed SDK library beside a game's executable before it starts.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sdk_runtime/runtime_in_use.h"
#include "ticket/signed_token.h"

namespace pelmoran::sdk_runtime {

// Replaces the SDK library (kSdkLibraryFile) beside the game's `executable` (its recorded path,
// relative to `game_dir`) with the library of `runtime_dir` when the runtime's token (verified
// with `platform_key`) vouches for that library's digest. The game's own copy is kept once under
// the library's name followed by ".game". Every file of the game is reached from the game
// folder's descriptor without following a link; a link in the executable's way counts as no
// library, one at the library's name as what it leads to (it is kept, as the link, as the backup).
// True when the library was replaced, false when there was nothing to do (no library in the game
// or the runtime, or already the signed one), or the error text; on an error the game folder is
// as it was. A game left without its library by a placement that stopped midway gets its own copy
// back first.
Result<bool> install_sdk_into_game(const std::filesystem::path& runtime_dir, const std::filesystem::path& game_dir,
                                   std::string_view executable, std::string_view platform_key,
                                   const ticket::UnixClock& clock = {});

struct LaunchSdk {
  // PELMORAN_SDK_RUNTIME for the game; absent when no runtime is current.
  std::optional<std::filesystem::path> runtime_dir;
  // "native SDK library not updated: {}" when placing failed. The launch goes on; no log output
  // is installed, so the warning is written nowhere.
  std::optional<std::string> warning;
  // Keeps the version folder from removal by a sync for as long as it is held (the game's life).
  RuntimeHold hold;
};

// What the launch does between building its command and starting the game: the current runtime
// under `root` and, when there is one, its library beside the game's `executable` (relative to
// `game_dir`).
LaunchSdk prepare_sdk_for_launch(const std::filesystem::path& root, const std::filesystem::path& game_dir,
                                 std::string_view executable, std::string_view platform_key,
                                 const ticket::UnixClock& clock = {});

}  // namespace pelmoran::sdk_runtime

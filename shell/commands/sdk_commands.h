#pragma once
// The SDK runtime as the running program has it: its folder beside the games in the local data
// folder, checked with the pinned platform key; and the sync_sdk_runtime command.
#include <filesystem>
#include <optional>

#include "games/launch.h"
#include "shell/command_call.h"

namespace pelmoran::shell {

// "sdk-runtime" in the per-user local data folder; nullopt when that cannot be resolved.
// Creates nothing.
std::optional<std::filesystem::path> sdk_runtime_root();

// What the launch does before the start (games::SdkPlacement): the current runtime's library
// beside the game's executable (relative to `game_dir`); the runtime folder for
// PELMORAN_SDK_RUNTIME, or nothing, held for the game's life.
games::GameRuntime place_sdk_for_launch(const std::filesystem::path& game_dir, std::string_view executable);

// sync_sdk_runtime: AppState's api_url and client, the program's own root and pinned key.
// Resolves with the version text or null; rejects with a plain error text.
CommandResult sync_sdk_runtime_command(CommandCall& call);

}  // namespace pelmoran::shell

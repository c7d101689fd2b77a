#pragma once
// launch_game: checks the install, hands the game its launch object over a one-shot loopback
// endpoint, starts it in its folder, records it as running and leaves a watcher behind.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/event_sink.h"
#include "base/result.h"
#include "games/launcher_services.h"
#include "games/handoff_server.h"
#include "games/watcher.h"

namespace pelmoran::games {

struct LaunchArgs {
  std::string slug;
  std::string title;   // used only in the presence text
  std::string ticket;  // handed to the game unread; never logged
  std::string api_url;

  friend bool operator==(const LaunchArgs&, const LaunchArgs&) = default;
};

// The `args` argument: an object (members in any order, others skipped, none twice) or an array
// of exactly the four texts. Errors are the reader's messages ("missing field `ticket`",
// "invalid type: integer `5`, expected struct LaunchArgs", ...).
Result<LaunchArgs> launch_args_from_json(const nlohmann::json& value);

// The two recorded paths that the launcher itself replaces beside the executable, and which
// therefore never count as changed: the SDK library and its ".game" backup in its folder.
std::array<std::string, 2> sdk_library_paths(std::string_view executable);

// What the launch sets in the game's environment. The hand-off address is new on every launch:
// it marks the processes of that one launch, whatever else they inherit or leave.
inline constexpr std::string_view kHandoffVariable = "PELMORAN_HANDOFF";
inline constexpr std::string_view kApiVariable = "PELMORAN_API";
inline constexpr std::string_view kGameVariable = "PELMORAN_GAME";
inline constexpr std::string_view kSdkRuntimeVariable = "PELMORAN_SDK_RUNTIME";
// The game's folder, absolute: with the slug it names the game whose processes carry the hand-off
// mark, wherever they moved since.
inline constexpr std::string_view kGameDirVariable = "PELMORAN_GAME_DIR";

// The HandoffSession: api_url, device_id, game, ticket (sorted by name).
nlohmann::json handoff_session(const LaunchArgs& args, const std::string& device_id);

// What the game is given of the SDK runtime: the current version folder (PELMORAN_SDK_RUNTIME,
// also when placing the library failed), absent when no runtime is current, and what keeps that
// folder in place while the game runs (released once the game has ended).
struct GameRuntime {
  std::optional<std::filesystem::path> dir;
  std::shared_ptr<const void> hold;
};

// Puts the current SDK library beside the game's executable (its recorded path, relative to the
// game folder) before the start.
using SdkPlacement = std::function<GameRuntime(const std::filesystem::path& game_dir, std::string_view executable)>;

struct LaunchOptions {
  SdkPlacement place_sdk;                  // empty: no runtime is current
  std::function<std::string()> device_id;  // empty: the machine's device id
  HandoffOptions handoff;
  SteadyClock clock;  // play time; empty: the steady clock
};

using CommandAnswer = Result<nlohmann::json>;

// Answers null once the game has started. `events` must outlive the game's watcher (the
// application's host lives until the process ends).
CommandAnswer launch_game(const LauncherServices& launcher, EventSink& events, const LaunchArgs& args,
                          const LaunchOptions& options = {});

}  // namespace pelmoran::games

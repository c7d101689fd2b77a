#pragma once
// install_game: refuses a running game or a second install of the same game, holds the game's
// install slot and cancel flag for the run, turns the settings into the run's options, checks
// the manifest against the pinned platform key and feeds "install-progress" to the pages.
#include <string_view>

#include "base/error.h"
#include "base/event_sink.h"
#include "core/install_options.h"
#include "core/install_pipeline.h"
#include "core/install_types.h"
#include "core/manifest.h"
#include "pelmoran/build_config.h"
#include "shell/app_state.h"
#include "shell/command_call.h"

namespace pelmoran::shell {

struct InstallCommandEnv {
  // The manifest key of this build; only tests pass another.
  std::string_view platform_key = pelmoran::build::kPlatformKey;
  core::InstallEnvironment engine;
};

// The body once its arguments are read: the report, or the command error.
Result<core::InstallReport> install_game(AppState& state, EventSink& events, const core::Manifest& manifest,
                                         bool verify, const InstallCommandEnv& env = {});

// The body: AppState, then manifest, publicKey (read, not used), verify; progress goes to `events`.
CommandResult install_game_command(CommandCall& call, EventSink& events, const InstallCommandEnv& env = {});
// The same with the host's events.
CommandResult install_game_command(CommandCall& call);

}  // namespace pelmoran::shell

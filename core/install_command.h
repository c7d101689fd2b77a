#pragma once
// install_game: refuses a running game or a second install of the same game, holds the game's
// install slot and cancel flag for the run, turns the settings into the run's options, checks
// the manifest against the pinned platform key and feeds "install-progress" to the pages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/install_options.h"
#include "core/install_pipeline.h"
#include "core/install_types.h"
#include "core/manifest.h"
#include "pelmoran/build_config.h"
#include "shell/app_error.h"
#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/shell_host.h"

namespace pelmoran::core {

struct InstallCommandEnv {
  // The manifest key of this build; only tests pass another.
  std::string_view platform_key = pelmoran::build::kPlatformKey;
  InstallEnvironment engine;
};

// The body once its arguments are read: the report, or the command error.
std::variant<InstallReport, shell::AppError> install_game(shell::AppState& state, shell::ShellHost& host,
                                                          const Manifest& manifest, bool verify,
                                                          const InstallCommandEnv& env = {});

// The dispatcher's body: AppState, then manifest, publicKey (read, not used), verify.
shell::CommandResult install_game_command(shell::CommandCall& call, shell::ShellHost& host,
                                          const InstallCommandEnv& env = {});
shell::CommandBody make_install_game_body(std::shared_ptr<shell::ShellHost> host);

}  // namespace pelmoran::core

/*
 * Finds the SDK runtime folder, "sdk-runtime" in the per-user local data folder, and uses it in
 * two ways. It places the SDK beside a game before launch. It also syncs the runtime from the
 * platform API for the page. A missing local folder stops the program fatally during a launch, but
 * the sync command only fails with a text.
 */
#include "shell/commands/sdk_commands.h"

#include "base/fatal.h"
#include "pelmoran/build_config.h"
#include "ports/app_dirs.h"
#include "sdk_runtime/sdk_placement.h"
#include "sdk_runtime/sdk_runtime.h"
#include "shell/app_state.h"

namespace pelmoran::shell {

std::optional<std::filesystem::path> sdk_runtime_root() {
  auto local = ports::local_app_dir();
  if (!local) return std::nullopt;
  return *local / "sdk-runtime";
}

games::GameRuntime place_sdk_for_launch(const std::filesystem::path& game_dir, std::string_view executable) {
  auto root = sdk_runtime_root();
  // A launch cannot go on without a runtime root, so this stops the program instead of returning
  // an error as the sync command does.
  if (!root) fatal_stop("local data dir");
  // The runtime folder and the hold are moved into the GameRuntime, so the hold lasts as long as
  // that object does.
  auto sdk = sdk_runtime::prepare_sdk_for_launch(*root, game_dir, executable, build::kPlatformKey);
  return games::GameRuntime{std::move(sdk.runtime_dir), std::move(sdk.hold)};
}

CommandResult sync_sdk_runtime_command(CommandCall& call) {
  return inputs(call.state()).then([](AppState& state) {
    // Only api_url is copied out under the settings lock, so the network sync below runs without
    // holding it.
    std::string api_url = state.settings.with([](const Settings& s) { return s.api_url; });
    auto root = sdk_runtime_root();
    if (!root) return CommandResult::failure(std::string("local data dir"));
    // The root is checked before the client, so a missing local folder is the error reported when
    // both are absent.
    if (!state.client) return CommandResult::failure(std::string("http client"));
    return CommandResult::from(sdk_runtime::sync_sdk_runtime(
        sdk_runtime::SyncRequest{*state.client, std::move(api_url), *root, build::kPlatformKey}));
  });
}

}  // namespace pelmoran::shell

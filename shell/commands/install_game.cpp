#include "shell/commands/install_game.h"

#include <filesystem>

#include "core/http_client.h"
#include "core/player_texts.h"
#include "core/signature.h"
#include "games/running_games.h"
#include "shell/library_paths.h"
#include "shell/shell_host.h"

namespace pelmoran::shell {

Result<core::InstallReport> install_game(AppState& state, EventSink& events, const core::Manifest& manifest,
                                         bool verify, const InstallCommandEnv& env) {
  // The manifest names the game; a name that is no valid slug never becomes a path ("bad slug").
  const std::string slug = manifest.game;
  auto dir = game_dir_for_slug(state, slug);
  if (!dir) return err(std::move(dir).error());
  const std::filesystem::path game_dir = std::move(dir).value();

  // A running game has its files open: they are not replaced under it.
  if (state.running->contains(slug)) return err(Error::already_running());

  // One install or verify of a game at a time, an uninstall included; the slot's flag is what
  // cancel_install raises. The slot goes back on every way out of the command.
  auto slot = state.installs.claim(slug);
  if (!slot) return err(Error::other(std::string(core::kInstallRunningText)));

  // Later changes of the settings do not reach this run.
  const auto [concurrency, max_mbps] =
      state.settings.with([](Settings& s) { return std::make_pair(s.concurrency, s.max_mbps); });

  // The manifest is checked against the key built into the program, never one that a page sends.
  auto key = core::parse_public_key(env.platform_key);
  if (!key) return err(Error::signature(std::string(core::signature_error_text(key.error()))));
  const core::InstallOptions options = core::install_options(key.value(), concurrency, max_mbps, verify);

  // The engine measures the free space of the game folder's volume and works below the folder
  // itself, so the folder is there before the run.
  {
    std::error_code ec;
    std::filesystem::create_directories(game_dir, ec);
    if (ec) return err(Error::io(ec));
  }
  if (!state.client) return err(Error::other("http client"));

  // Progress reaches every page, named by the game it belongs to.
  core::ProgressCallback progress = [&events, slug](const core::InstallProgress& snapshot) {
    core::emit_install_progress(events, slug, snapshot);
  };
  auto result = core::run_install(game_dir, manifest, std::move(progress), *state.client, options, *slot->cancel_flag(),
                                  env.engine);

  // The engine's finer error becomes the command's AppError; the slot goes back as this returns.
  if (!result) return err(core::install_error_to_app_error(result.error()));
  return std::move(result).value();
}

CommandResult install_game_command(CommandCall& call, EventSink& events, const InstallCommandEnv& env) {
  // publicKey is read for its type only: the pinned key decides.
  return inputs(call.state(), call.args().record("manifest", core::manifest_from_json),
                call.args().optional_text("publicKey"), call.args().boolean("verify"))
      .then([&](AppState& state, const core::Manifest& manifest, const std::optional<std::string>&, bool verify) {
        auto report = install_game(state, events, manifest, verify, env);
        if (!report) return CommandResult::error_object(report.error());
        return CommandResult::success(core::install_report_to_json(report.value()));
      });
}

CommandResult install_game_command(CommandCall& call) {
  return inputs(call.host()).then([&call](ShellHost& host) { return install_game_command(call, host); });
}

}  // namespace pelmoran::shell

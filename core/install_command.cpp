/*
 * Turns one dispatcher call into one install run. install_game_command reads the arguments;
 * install_game then resolves the game folder, refuses a running game, and claims the game's slot
 * in the shared installs map together with a fresh cancel flag. It then copies the settings,
 * parses the pinned key, creates the folder and hands everything to run_install. SlotRelease ties
 * the slot's removal to scope, so every return after the claim, failures included, frees it.
 * Progress snapshots reach the host tagged with the game's slug.
 */
#include "core/install_command.h"

#include <filesystem>

#include "core/http_client.h"
#include "core/signature.h"
#include "games/running_games.h"
#include "shell/settings.h"

namespace pelmoran::core {
namespace {

// Gives the game's install slot back on every way out of the command.
class SlotRelease {
 public:
  SlotRelease(shell::AppState& state, std::string slug) : state_(state), slug_(std::move(slug)) {}
  // Runs on any return from install_game after the claim. Erasing by slug drops the map's cancel
  // flag, so a later install of the same game can take the slot.
  ~SlotRelease() {
    state_.installs.with([&](auto& installs) { installs.erase(slug_); });
  }
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;

 private:
  shell::AppState& state_;
  std::string slug_;
};

}  // namespace

std::variant<InstallReport, shell::AppError> install_game(shell::AppState& state, shell::ShellHost& host,
                                                          const Manifest& manifest, bool verify,
                                                          const InstallCommandEnv& env) {
  // 1.
  const std::string slug = manifest.game;
  auto dir = shell::game_dir_for_slug(state, slug);
  if (auto* refused = std::get_if<shell::AppError>(&dir)) return std::move(*refused);
  const std::filesystem::path game_dir = std::get<std::filesystem::path>(std::move(dir));

  // 2.
  if (state.running && state.running->contains(slug)) return shell::AppError::already_running();

  // 3, 4. Test and insert under one hold of the lock: of two racing installs exactly one wins.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // try_emplace leaves an existing entry untouched and yields false, so a second install of the
  // same slug is refused without replacing the first run's cancel flag.
  const bool taken = state.installs.with([&](auto& installs) { return installs.try_emplace(slug, cancel).second; });
  if (!taken) return shell::AppError::other("Установка уже идёт");
  // Declared only once the claim has succeeded, so a refused install never erases a slot that
  // another run holds.
  SlotRelease release(state, slug);

  // 5. Later changes of the settings do not reach this run.
  const auto [concurrency, max_mbps] =
      state.settings.with([](shell::Settings& s) { return std::make_pair(s.concurrency, s.max_mbps); });

  // 6.
  auto key = parse_public_key(env.platform_key);
  if (!key) return shell::AppError::signature(std::string(signature_error_text(key.error())));

  // 7.
  const InstallOptions options = install_options(key.value(), concurrency, max_mbps, verify);

  // 8.
  {
    std::error_code ec;
    std::filesystem::create_directories(game_dir, ec);
    if (ec) return shell::AppError::other(shell::io_error_text(ec));
  }
  // Tested after the folder is created, so a missing client can still leave an empty game folder
  // behind.
  if (!state.client) return shell::AppError::other("http client");

  // 9, 10.
  ProgressCallback progress = [&host, slug](const InstallProgress& snapshot) {
    emit_install_progress(host, slug, snapshot);
  };
  // Passes the same flag the installs map holds, so setting it through the map stops this run.
  auto result = run_install(game_dir, manifest, std::move(progress), *state.client, options, *cancel, env.engine);

  // 11 happens as `release` goes; 12.
  if (!result) return install_error_to_app_error(result.error());
  return std::move(result).value();
}

shell::CommandResult install_game_command(shell::CommandCall& call, shell::ShellHost& host,
                                          const InstallCommandEnv& env) {
  auto state = call.state();
  if (!state) return shell::CommandResult::failure(state.error());
  auto manifest = call.args().record("manifest", [](const nlohmann::json& value) {
    auto read = manifest_from_json(value);
    if (!read) return std::variant<Manifest, std::string>(std::in_place_index<1>, std::move(read).error());
    return std::variant<Manifest, std::string>(std::in_place_index<0>, std::move(read).value());
  });
  if (!manifest) return shell::CommandResult::failure(manifest.error());
  // Read for its type only: the pinned key decides.
  auto public_key = call.args().optional_text("publicKey");
  if (!public_key) return shell::CommandResult::failure(public_key.error());
  auto verify = call.args().boolean("verify");
  if (!verify) return shell::CommandResult::failure(verify.error());

  auto answer = install_game(**state, host, *manifest, *verify, env);
  if (auto* report = std::get_if<InstallReport>(&answer)) {
    return shell::CommandResult::success(install_report_to_json(*report));
  }
  const auto& error = std::get<shell::AppError>(answer);
  // Install errors come back as a failed result whose value is the error object, unlike the
  // argument errors above, which go through failure().
  return shell::CommandResult(false, nlohmann::ordered_json(shell::app_error_to_value(error)));
}

shell::CommandBody make_install_game_body(std::shared_ptr<shell::ShellHost> host) {
  // The body always uses the default environment, so installs started through the dispatcher check
  // against the build's own platform key.
  return [host = std::move(host)](shell::CommandCall& call) { return install_game_command(call, *host); };
}

}  // namespace pelmoran::core

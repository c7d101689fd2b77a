#include "shell/dispatcher.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shell/settings.h"
#include "shell/startup.h"
#include "ticket/device_id.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

enum class Cmd {
  kPopup,
  kAppInfo,
  kDeviceId,
  kStopGame,
  kSecretGet,
  kSecretSet,
  kPopupIdle,
  kLaunchGame,
  kGetSettings,
  kInstallGame,
  kSaveSettings,
  kSecretDelete,
  kOpenGameDir,
  kRunningGames,
  kCancelInstall,
  kUninstallGame,
  kInstalledGames,
  kDiscordActivity,
  kSyncSdkRuntime,
  kSystemLoginCode,
};

// By length first, then byte for byte; most names are rejected by their length alone.
std::optional<Cmd> match(std::string_view name) {
  auto is = [&name](std::string_view candidate) { return name == candidate; };
  switch (name.size()) {
    case 5:
      if (is("popup")) return Cmd::kPopup;
      break;
    case 8:
      if (is("app_info")) return Cmd::kAppInfo;
      break;
    case 9:
      if (is("device_id")) return Cmd::kDeviceId;
      if (is("stop_game")) return Cmd::kStopGame;
      break;
    case 10:
      if (is("secret_get")) return Cmd::kSecretGet;
      if (is("secret_set")) return Cmd::kSecretSet;
      if (is("popup_idle")) return Cmd::kPopupIdle;
      break;
    case 11:
      if (is("launch_game")) return Cmd::kLaunchGame;
      break;
    case 12:
      if (is("get_settings")) return Cmd::kGetSettings;
      if (is("install_game")) return Cmd::kInstallGame;
      break;
    case 13:
      if (is("save_settings")) return Cmd::kSaveSettings;
      if (is("secret_delete")) return Cmd::kSecretDelete;
      if (is("open_game_dir")) return Cmd::kOpenGameDir;
      if (is("running_games")) return Cmd::kRunningGames;
      break;
    case 14:
      if (is("cancel_install")) return Cmd::kCancelInstall;
      if (is("uninstall_game")) return Cmd::kUninstallGame;
      break;
    case 15:
      if (is("installed_games")) return Cmd::kInstalledGames;
      break;
    case 16:
      if (is("discord_activity")) return Cmd::kDiscordActivity;
      if (is("sync_sdk_runtime")) return Cmd::kSyncSdkRuntime;
      break;
    case 17:
      if (is("system_login_code")) return Cmd::kSystemLoginCode;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool runs_on_runtime(Cmd cmd) {
  return cmd == Cmd::kInstallGame || cmd == Cmd::kSyncSdkRuntime || cmd == Cmd::kSystemLoginCode;
}

// ---- the commands whose bodies the shell holds itself ------------------------------------------

CommandResult run_app_info(CommandCall& call) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  return CommandResult::success(app_info(**state));
}

CommandResult run_device_id(CommandCall&) { return CommandResult::success(ticket::machine_device_id()); }

CommandResult run_get_settings(CommandCall& call) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  return CommandResult::success(get_settings(**state));
}

CommandResult run_save_settings(CommandCall& call) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  auto settings = call.args().record("settings", settings_from_value);
  if (!settings) return CommandResult::failure(settings.error());
  return save_settings(**state, std::move(*settings));
}

CommandResult run_installed_games(CommandCall& call) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  return CommandResult::success(installed_games(**state));
}

CommandResult run_cancel_install(CommandCall& call) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  auto slug = call.args().text("slug");
  if (!slug) return CommandResult::failure(slug.error());
  return CommandResult::success(cancel_install(**state, *slug));
}

CommandResult run_discord_activity(CommandCall& call) {
  auto state = call.state();
  if (!state) return CommandResult::failure(state.error());
  auto details = call.args().text("details");
  if (!details) return CommandResult::failure(details.error());
  auto status = call.args().text("status");
  if (!status) return CommandResult::failure(status.error());
  return CommandResult::success(discord_activity(**state, std::move(*details), std::move(*status)));
}

CommandResult run_system_login_code(CommandCall&) { return CommandResult::success(system_login_code()); }

CommandBody body_for(Cmd cmd, const CommandBodies& bodies) {
  switch (cmd) {
    case Cmd::kPopup: return bodies.popup;
    case Cmd::kAppInfo: return run_app_info;
    case Cmd::kDeviceId: return run_device_id;
    case Cmd::kStopGame: return bodies.stop_game;
    case Cmd::kSecretGet: return bodies.secret_get;
    case Cmd::kSecretSet: return bodies.secret_set;
    case Cmd::kPopupIdle: return bodies.popup_idle;
    case Cmd::kLaunchGame: return bodies.launch_game;
    case Cmd::kGetSettings: return run_get_settings;
    case Cmd::kInstallGame: return bodies.install_game;
    case Cmd::kSaveSettings: return run_save_settings;
    case Cmd::kSecretDelete: return bodies.secret_delete;
    case Cmd::kOpenGameDir: return bodies.open_game_dir;
    case Cmd::kRunningGames: return bodies.running_games;
    case Cmd::kCancelInstall: return run_cancel_install;
    case Cmd::kUninstallGame: return bodies.uninstall_game;
    case Cmd::kInstalledGames: return run_installed_games;
    case Cmd::kDiscordActivity: return run_discord_activity;
    case Cmd::kSyncSdkRuntime: return bodies.sync_sdk_runtime;
    case Cmd::kSystemLoginCode: return run_system_login_code;
  }
  return {};
}

// Sends the one answer. A responder that throws loses its answer; nothing escapes.
void send(Responder& responder, CommandResult result) noexcept {
  try {
    if (result.ok) {
      responder.resolve_ordered(std::move(result.value));
    } else {
      responder.reject(json(std::move(result.value)));
    }
  } catch (...) {
  }
}

// Runs the body and answers; a body that throws is answered with a plain text.
void run_and_answer(const CommandBody& body, CommandCall& call, Responder& responder) noexcept {
  CommandResult result;
  try {
    result = body ? body(call) : CommandResult::failure(call.command() + " is not available in this build");
  } catch (const std::exception& error) {
    result = CommandResult::failure(call.command() + " failed: " + error.what());
  } catch (...) {
    result = CommandResult::failure(call.command() + " failed");
  }
  send(responder, std::move(result));
}

}  // namespace

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

Decoded<AppState*> CommandCall::state() const {
  if (!state_) {
    return Decoded<AppState*>::failure("state `AppState` is not managed; command `" + command() +
                                       "` cannot run");
  }
  return state_.get();
}

struct Dispatcher::Runtime {
  asio::thread_pool pool{std::max(2u, std::thread::hardware_concurrency())};
  std::atomic<int> running{0};
};

Dispatcher::Dispatcher(CommandBodies bodies, StateLookup state)
    : bodies_(std::move(bodies)), state_(state ? std::move(state) : StateLookup(managed_app_state_if_any)) {}

Dispatcher::~Dispatcher() {
  if (!runtime_) return;
  if (runtime_->running.load() == 0) {
    runtime_->pool.join();
  } else {
    // A task still runs (an install can take minutes): its threads end with the process.
    (void)runtime_.release();
  }
}

Dispatcher::Runtime& Dispatcher::runtime() {
  std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<Runtime>(); });
  return *runtime_;
}

bool Dispatcher::invoke(Invocation invocation) {
  const auto cmd = match(invocation.command);
  if (!cmd) return false;
  auto responder = std::move(invocation.responder);
  CommandCall call(std::move(invocation.command), std::move(invocation.window), std::move(invocation.payload),
                   state_());
  CommandBody body = body_for(*cmd, bodies_);
  if (!responder) return true;  // nobody to answer; nothing to run for

  if (!runs_on_runtime(*cmd)) {
    run_and_answer(body, call, *responder);
    return true;
  }
  Runtime& rt = runtime();
  rt.running.fetch_add(1);
  try {
    asio::post(rt.pool, [body = std::move(body), call = std::move(call), responder, &rt]() mutable {
      run_and_answer(body, call, *responder);
      rt.running.fetch_sub(1);
    });
  } catch (const std::exception& error) {
    rt.running.fetch_sub(1);
    send(*responder, CommandResult::failure(std::string("failed to spawn task: ") + error.what()));
  }
  return true;
}

}  // namespace pelmoran::shell

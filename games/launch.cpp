#include "games/launch.h"

#include <algorithm>

#include "base/strict_json.h"
#include "base/utf8.h"
#include "core/changed_files.h"
#include "core/install_state.h"
#include "core/paths.h"
#include "discord/presence.h"
#include "games/running_games.h"
#include "ports/process.h"
#include "sdk_runtime/sdk_runtime.h"
#include "ticket/device_id.h"

namespace pelmoran::games {
namespace {

constexpr std::array<std::string_view, 4> kLaunchArgsFields = {"slug", "title", "ticket", "api_url"};

Result<LaunchArgs> read_launch_args(const JsonValue& value) {
  auto fields = record_fields(value, "LaunchArgs", kLaunchArgsFields, kLaunchArgsFields.size());
  if (!fields) return err(std::move(fields).error());
  std::array<std::string, 4> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const JsonValue* slot = fields.value()[i];
    if (!slot) return err(Error::other(missing_field(kLaunchArgsFields[i])));
    auto text = read_string(*slot);
    if (!text) return err(std::move(text).error());
    texts[i] = std::move(text).value();
  }
  return LaunchArgs{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3])};
}

// Downloaded files carry no mode here: the recorded executable gets its owner's execute bit.
// chmod changes only the inode's change time, never the recorded last-write time.
void make_executable(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status) || (status.permissions() & fs::perms::owner_exec) != fs::perms::none) return;
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add, ec);
}

}  // namespace

Result<LaunchArgs> launch_args_from_json(const nlohmann::json& value) {
  auto tree = from_nlohmann(value);
  if (!tree) return err(std::move(tree).error());
  return read_launch_args(tree.value());
}

std::array<std::string, 2> sdk_library_paths(std::string_view executable) {
  // The parent is everything before the last component, either separator counting.
  const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  while (!executable.empty() && is_sep(executable.back())) executable.remove_suffix(1);
  std::size_t cut = executable.size();
  while (cut > 0 && !is_sep(executable[cut - 1])) --cut;
  std::string_view parent = executable.substr(0, cut);
  while (!parent.empty() && is_sep(parent.back())) parent.remove_suffix(1);
  const std::string library(sdk_runtime::kSdkLibraryFile);
  if (parent.empty()) return {library, library + ".game"};
  std::string prefix(parent);
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
  return {prefix + "/" + library, prefix + "/" + library + ".game"};
}

nlohmann::json handoff_session(const LaunchArgs& args, const std::string& device_id) {
  return nlohmann::json{
      {"api_url", args.api_url}, {"device_id", device_id}, {"game", args.slug}, {"ticket", args.ticket}};
}

CommandAnswer launch_game(const LauncherServices& launcher, EventSink& events, const LaunchArgs& args,
                          const LaunchOptions& options) {
  // The game's folder, and what its install recorded.
  auto dir = launcher.game_dir(args.slug);
  if (!dir) return err(std::move(dir).error());
  const std::filesystem::path game_dir = std::move(dir).value();
  const auto record = core::load_state(game_dir);
  if (!record) return err(Error::not_installed());

  // An unfinished install, then recorded files that changed on disk (but for the SDK library
  // that the launcher itself replaces): the page verifies the install and launches again.
  if (!record->complete) return err(Error::files_changed({}));
  const auto exempt = sdk_library_paths(record->executable);
  auto changed = core::changed_files(*record, game_dir);
  std::erase_if(changed, [&exempt](const std::string& path) { return path == exempt[0] || path == exempt[1]; });
  if (!changed.empty()) return err(Error::files_changed(std::move(changed)));

  // Not twice at once; a recorded executable that stays inside the folder.
  if (launcher.running->contains(args.slug)) return err(Error::already_running());
  const auto executable = core::safe_join(game_dir, record->executable);
  if (!executable) return err(Error::other("bad executable path"));
  if (auto inside = core::check_executable_inside(game_dir, record->executable); !inside) return err(inside.error());

  // The hand-off endpoint listens from here on, whatever happens to the launch: it ends by
  // itself once its time is up.
  const std::string device_id = options.device_id ? options.device_id() : ticket::machine_device_id();
  auto address = start_handoff_server(handoff_session(args, device_id), options.handoff);
  if (!address) return err(Error::other(address.error().text()));

  // The command, and the SDK library beside the executable when a runtime is current.
  ports::SpawnRequest request;
  request.executable = *executable;
  request.args = record->args;
  request.working_dir = game_dir;
  request.set_env = {{std::string(kHandoffVariable), address.value()},
                     {std::string(kApiVariable), args.api_url},
                     {std::string(kGameVariable), args.slug},
                     {std::string(kGameDirVariable), std::filesystem::absolute(game_dir).string()}};
  request.mark_variable = kHandoffVariable;
  GameRuntime runtime;
  if (options.place_sdk) runtime = options.place_sdk(game_dir, record->executable);
  if (runtime.dir) {
    request.set_env.emplace_back(kSdkRuntimeVariable, std::filesystem::absolute(*runtime.dir).string());
  } else {
    request.unset_env.emplace_back(kSdkRuntimeVariable);
  }

  // Start it, and count it as running from the moment it runs.
  make_executable(*executable);
  auto process = ports::spawn_game(request);
  if (!process) {
    return err(Error::other("Не удалось запустить " + path_text_lossy(*executable) + ": " + process.error().text()));
  }
  std::shared_ptr<ports::GameProcess> game = std::move(process).value();
  launcher.running->insert(args.slug, RunningGames::Entry{static_cast<std::uint32_t>(game->pid()), game});

  // Presence and the page hear of it before the watcher exists, so running true always comes
  // before running false.
  if (launcher.discord_rpc() && launcher.presence) {
    launcher.presence->send(discord::PresenceCommand::set("Играет в " + args.title, "Pelmoran", true));
  }
  emit_game_state(events, GameState{args.slug, true, std::nullopt, 0});

  // The watcher keeps the presence setting as it is now: a change during play does not count.
  const bool discord_rpc = launcher.discord_rpc();
  start_watcher(WatchRequest{game, args.slug, launcher.running, launcher.presence, discord_rpc, &events, options.clock,
                             std::move(runtime.hold)});
  return nlohmann::json(nullptr);
}

}  // namespace pelmoran::games

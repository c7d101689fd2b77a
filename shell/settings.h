#pragma once
// The player's settings (settings.json), their strict reader and byte-exact writer, and the two
// path rules shared by the game commands: the effective library folder and a game's folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/result.h"
#include "pelmoran/build_config.h"

namespace pelmoran::shell {

struct AppState;

// Fields in the order of the file's keys. A default-constructed value equals default_settings().
struct Settings {
  std::string api_url{pelmoran::build::kDefaultApiUrl};
  std::optional<std::string> library_dir;  // null or "" means the default library folder
  std::uint64_t concurrency = 6;
  std::optional<double> max_mbps;  // MiB/s; only a value above 0 limits
  bool close_to_tray = true;
  bool start_minimized = false;
  bool effects = true;  // also read under the name "starfield"
  bool discord_rpc = true;
  bool notifications = true;
  bool auto_update_games = true;
  std::unordered_map<std::string, std::string> branches;  // slug -> build branch

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Strict reader of the file's text: an object (or an array in field order) and nothing else,
// no byte-order mark, no trailing data, no key twice. nullopt on any failure.
std::optional<Settings> parse_settings_text(std::string_view text);

// The same rules for a value that is already parsed (the `settings` argument of save_settings).
// On failure: the reader's message, e.g. "duplicate field `effects`".
Result<Settings> settings_from_value(const nlohmann::json& value);

// The exact bytes of settings.json: two-space indentation, keys in field order, no final newline.
std::string settings_to_json_text(const Settings& settings);

// Shortest text that reads back to the same double, with ".0" on whole numbers ("2.5", "5.0",
// "1e20"); "null" when not finite.
std::string format_f64(double value);

// settings.json in the roaming folder; stops fatally with "config dir" when it cannot be resolved.
std::filesystem::path settings_path();

// Reads settings_path(); a missing, unreadable or invalid file gives the defaults.
Settings load_settings();
Settings read_settings_file(const std::filesystem::path& file);

// Writes settings_path() (creating its folder) through a temporary file that replaces the old one
// only once it is complete on disk. Returns the first failure.
Result<void> save_settings_file(const Settings& settings);
Result<void> write_settings_file(const std::filesystem::path& file, const Settings& settings);

// library_dir when set and not empty (as stored), else "games" in the local folder; stops
// fatally with "data dir" when that is needed and cannot be resolved. Creates nothing.
std::filesystem::path games_dir(const Settings& settings);

// The game's folder under the current library folder, or AppError other "bad slug". Takes the
// settings lock for the computation only; the caller must not hold it.
Result<std::filesystem::path> game_dir_for_slug(AppState& state, std::string_view slug);

}  // namespace pelmoran::shell

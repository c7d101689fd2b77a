#pragma once
// The player's settings and their file, settings.json in the roaming folder. The file's text
// format is in settings_json.h; the library folder they choose is resolved in library_paths.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "base/result.h"
#include "pelmoran/build_config.h"

namespace pelmoran::shell {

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

// settings.json in the roaming folder; stops fatally with "config dir" when it cannot be resolved.
std::filesystem::path settings_path();

// Reads settings_path(); a missing, unreadable or invalid file gives the defaults.
Settings load_settings();
Settings read_settings_file(const std::filesystem::path& file);

// Writes settings_path() (creating its folder) through a temporary file that replaces the old one
// only once it is complete on disk. Returns the first failure.
Result<void> save_settings_file(const Settings& settings);
Result<void> write_settings_file(const std::filesystem::path& file, const Settings& settings);

}  // namespace pelmoran::shell

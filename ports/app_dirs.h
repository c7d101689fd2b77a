#pragma once
// The per-user folders of the application, named after its identifier: the roaming folder
// (settings) and the local folder (games, SDK runtime, update packages, the web views' data).
#include <filesystem>
#include <optional>
#include <string_view>

namespace pelmoran::ports {

inline constexpr std::string_view kAppIdentifier = "com.pelmoran.launcher";

// The user's configuration and data folders ($XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME,
// else ~/.local/share); nullopt when neither an absolute variable nor HOME is set.
std::optional<std::filesystem::path> user_config_dir();
std::optional<std::filesystem::path> user_data_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> user_cache_dir();

// The same joined with the identifier.
std::optional<std::filesystem::path> roaming_app_dir();
std::optional<std::filesystem::path> local_app_dir();

}  // namespace pelmoran::ports

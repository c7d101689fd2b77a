#pragma once
// The per-user folders of the application, named after its identifier: the roaming folder
// (settings) under $XDG_CONFIG_HOME and the local folder (games, SDK runtime) under $XDG_DATA_HOME.
#include <filesystem>
#include <optional>
#include <string_view>

namespace pelmoran::shell {

inline constexpr std::string_view kAppIdentifier = "com.pelmoran.launcher";

// $XDG_CONFIG_HOME (else ~/.config) joined with the identifier; nullopt when neither an absolute
// XDG_CONFIG_HOME nor HOME is set.
std::optional<std::filesystem::path> roaming_app_dir();

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier; nullopt when unresolvable.
std::optional<std::filesystem::path> local_app_dir();

}  // namespace pelmoran::shell

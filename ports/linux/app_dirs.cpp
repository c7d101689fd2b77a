#include "ports/app_dirs.h"

#include <cstdlib>

namespace pelmoran::ports {
namespace {

// An XDG base variable counts only when it holds an absolute path; otherwise the default under
// HOME applies. No HOME either: the folder cannot be resolved.
std::optional<std::filesystem::path> xdg_base(const char* variable, const char* home_relative) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::filesystem::path(home) / home_relative;
}

std::optional<std::filesystem::path> joined(std::optional<std::filesystem::path> base) {
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir() { return xdg_base("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> user_data_dir() { return xdg_base("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> user_cache_dir() { return xdg_base("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> roaming_app_dir() { return joined(user_config_dir()); }
std::optional<std::filesystem::path> local_app_dir() { return joined(user_data_dir()); }

}  // namespace pelmoran::ports

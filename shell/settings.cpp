#include "shell/settings.h"

#include <system_error>

#include "base/fatal.h"
#include "ports/app_dirs.h"
#include "ports/files.h"
#include "shell/settings_json.h"

namespace pelmoran::shell {

Settings default_settings() { return Settings{}; }

std::filesystem::path settings_path() {
  auto dir = ports::roaming_app_dir();
  if (!dir) fatal_stop("config dir");
  return *dir / "settings.json";
}

Settings read_settings_file(const std::filesystem::path& file) {
  // No file, a folder, a FIFO, a device or a file too large for settings: the defaults, at once.
  auto text = ports::read_file(file, ports::kConfigFileLimit);
  if (!text) return default_settings();
  auto parsed = parse_settings_text(*text);
  return parsed ? std::move(*parsed) : default_settings();
}

Settings load_settings() { return read_settings_file(settings_path()); }

Result<void> write_settings_file(const std::filesystem::path& file, const Settings& settings) {
  std::error_code ec;
  const auto dir = file.parent_path();
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return err(Error::io(ec));
  }
  // Through a temporary file, so an interrupted save never leaves a truncated settings.json.
  return ports::replace_file(file, settings_to_json_text(settings), ports::ReplaceOptions{.mode = 0666});
}

Result<void> save_settings_file(const Settings& settings) { return write_settings_file(settings_path(), settings); }

}  // namespace pelmoran::shell

#include "host/autostart.h"

#include <system_error>

#include "host/desktop_entry.h"
#include "ports/app_dirs.h"

namespace pelmoran::host {
namespace fs = std::filesystem;

std::optional<fs::path> autostart_entry_path() {
  auto config = ports::user_config_dir();
  if (!config) return std::nullopt;
  return *config / "autostart" / kDesktopId;
}

std::optional<std::string> autostart_enable() {
  auto path = autostart_entry_path();
  if (!path) return std::string("no home folder");
  fs::path program = own_program_path();
  if (program.empty()) return std::string("cannot resolve the program path");
  return write_file_atomically(*path, autostart_entry(program, kAutostartArgs));
}

std::optional<std::string> autostart_disable() {
  auto path = autostart_entry_path();
  if (!path) return std::string("no home folder");
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::variant<bool, std::string> autostart_is_enabled() {
  auto path = autostart_entry_path();
  if (!path) return std::string("no home folder");
  std::error_code ec;
  bool exists = fs::is_regular_file(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
  return exists;
}

}  // namespace pelmoran::host

/*
 * Keeps a per-user autostart entry in step with a switch. Enabling writes a desktop entry that
 * runs this program with kAutostartArgs, disabling removes that file, and the check looks for a
 * regular file at the same path. Each call works out the path again.
 */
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

Result<void> autostart_enable() {
  auto path = autostart_entry_path();
  if (!path) return err(Error::other("no home folder"));
  fs::path program = own_program_path();
  if (program.empty()) return err(Error::other("cannot resolve the program path"));
  return write_file_atomically(*path, autostart_entry(program, kAutostartArgs));
}

Result<void> autostart_disable() {
  auto path = autostart_entry_path();
  if (!path) return err(Error::other("no home folder"));
  std::error_code ec;
  // fs::remove reports no error for a file that is not there, so disabling twice succeeds.
  fs::remove(*path, ec);
  if (ec) return err(Error::io(ec));
  return {};
}

Result<bool> autostart_is_enabled() {
  auto path = autostart_entry_path();
  if (!path) return err(Error::other("no home folder"));
  std::error_code ec;
  bool exists = fs::is_regular_file(*path, ec);
  // A missing file may still come back as an error code; it reads as not enabled, not as a
  // failure.
  if (ec && ec != std::errc::no_such_file_or_directory) return err(Error::io(ec));
  return exists;
}

}  // namespace pelmoran::host

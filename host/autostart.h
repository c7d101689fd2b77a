#pragma once
// The autostart entry ~/.config/autostart/com.pelmoran.launcher.desktop, which starts the
// launcher with "--minimized" at log-in. The page switches it through the autostart plugin.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace pelmoran::host {

// The launch arguments the entry carries; set once by start-up.
inline const std::vector<std::string> kAutostartArgs{"--minimized"};

// $XDG_CONFIG_HOME/autostart/com.pelmoran.launcher.desktop, or nullopt without a home folder.
std::optional<std::filesystem::path> autostart_entry_path();

Result<void> autostart_enable();   // (re)writes the entry for this program
Result<void> autostart_disable();  // removes it; no entry is no error
Result<bool> autostart_is_enabled();

}  // namespace pelmoran::host

#pragma once
// The launcher's self-updater behind the page's "plugin:updater|..." commands, and the host that
// carries its "updater-download" events.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/event_sink.h"
#include "config/app_config.h"
#include "shell/command_call.h"

namespace pelmoran::updater {
class Updater;
}

namespace pelmoran::shell {

// Start-up sets both once, before any page loads; until then the updater commands fail. Shutting
// down sets nullptr: from then on, running downloads emit nothing.
void set_updater(std::shared_ptr<updater::Updater> updater, EventSink* events);

// This program's updater: the configured key, the running `version`, the package folder "updates"
// in the local data folder and `program`, the program file resolved at start-up. A release
// asks the configured endpoints over HTTPS only; a development build asks the local platform, at
// the api_url setting of the moment, and may reach it over plain http on a loopback address.
std::shared_ptr<updater::Updater> build_updater(const config::UpdaterConfig& config, const config::SemVer& version,
                                                const std::filesystem::path& program);

// The bodies of plugin:updater|check, |download, |install and |download_and_install, run on the
// dispatcher's pool (they wait on the network and the disk). Download events go to the calling
// window. A failure of the updater rejects with {message, detail}: the player's short text and the
// technical one, which also goes to standard error.
CommandResult updater_check_command(CommandCall& call);
CommandResult updater_download_command(CommandCall& call);
CommandResult updater_install_command(CommandCall& call);
CommandResult updater_download_and_install_command(CommandCall& call);

}  // namespace pelmoran::shell

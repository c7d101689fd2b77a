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
#include "shell/command.h"

namespace pelmoran::updater { class Updater; }

namespace pelmoran::shell {

// Start-up sets both once, before any page loads; until then the updater commands fail. Shutting
// down sets nullptr: from then on, running downloads emit nothing.
void set_updater(std::shared_ptr<updater::Updater> updater, EventSink* events);

// This program's updater: the configured key, the running `version`, the package folder "updates"
// in the local data folder and `program`, the program file resolved at start-up. A Release build
// asks the configured endpoints over HTTPS only; a development build asks the local platform, at
// the api_url setting of the moment, and may reach it over plain http on a loopback address.
std::shared_ptr<updater::Updater> build_updater(const config::UpdaterConfig& config, const config::SemVer& version,
                                                const std::filesystem::path& program);

// check, download, install, download_and_install: each runs on a thread of its own (they wait on
// the network and the disk) and answers there. Download events go to `window` (every window when
// it is empty). A failure of the updater rejects with {message, detail}: the player's short text
// and the technical one, which also goes to the log.
void updater_command(std::string_view command, const nlohmann::json& args, const std::string& window,
                     std::shared_ptr<Responder> responder);

}  // namespace pelmoran::shell

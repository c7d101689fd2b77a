#pragma once
// The application's constant configuration: identity, the main window, the page policy,
// plugin settings and the default icon. Nothing here is read from disk or changed at run time.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "pelmoran/build_config.h"

namespace pelmoran::config {

// ---- identity -------------------------------------------------------------------------------

inline constexpr std::string_view kProductName = "Pelmoran";
inline constexpr std::string_view kIdentifier = "com.pelmoran.launcher";

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre;    // pre-release identifiers, empty when none
  std::string_view build;  // build metadata, empty when none
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"
std::string format_version(const SemVer& version);

inline constexpr SemVer kVersion{build::kVersionMajor, build::kVersionMinor, build::kVersionPatch, {}, {}};

struct PackageInfo {
  std::string_view name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

inline constexpr PackageInfo kPackageInfo{kProductName, kVersion, "", "Pelmoran Launcher", "pelmoran-launcher"};

// ---- where the pages live -------------------------------------------------------------------

// The custom URI scheme that serves the embedded assets; pages load as
// "pelmoran-app://localhost/<path>", so this is the origin of every page of ours.
inline constexpr std::string_view kAssetScheme = "pelmoran-app";
inline constexpr std::string_view kAssetOrigin = "pelmoran-app://localhost";
// The bridge is a script message handler on the same origin; no separate IPC scheme exists.
inline constexpr std::string_view kIpcOrigin = kAssetOrigin;

// ---- the main window ------------------------------------------------------------------------

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
};

enum class Theme { kLight, kDark };

// Only the keys that mean something to a GTK window and a WebKit view; an empty optional is
// "not set": the host's own default applies.
struct WindowConfig {
  std::string_view label;
  bool create = true;
  std::string_view url;  // a path inside the embedded assets
  std::string_view title;
  double width = 800;  // initial inner size, logical pixels
  double height = 600;
  std::optional<double> min_width = std::nullopt;
  std::optional<double> min_height = std::nullopt;
  std::optional<double> max_width = std::nullopt;
  std::optional<double> max_height = std::nullopt;
  std::optional<double> x = std::nullopt;
  std::optional<double> y = std::nullopt;
  bool center = false;
  bool decorations = true;
  std::optional<Rgba> background_color = std::nullopt;  // window and web view, before and under the page
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;  // false: local storage and cookies survive a restart
  bool javascript_enabled = true;
  std::optional<bool> devtools = std::nullopt;
  std::optional<Theme> theme = std::nullopt;  // none: follow the system
  std::optional<std::string_view> user_agent = std::nullopt;
  std::optional<std::string_view> proxy_url = std::nullopt;
  std::optional<std::string_view> data_directory = std::nullopt;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .create = true,
    .url = "index.html",
    .title = kProductName,
    .width = 1320,
    .height = 820,
    .min_width = 1040,
    .min_height = 660,
    .center = true,
    .decorations = false,
    .background_color = Rgba{0x07, 0x0A, 0x16, 0xFF},  // #070A16
};

// ---- content security policy ----------------------------------------------------------------

// Hosts of the live-streaming service whose player the streams screen embeds.
inline constexpr std::string_view kStreamPlayerHost = "https://player.pelmoran-streams.net";
inline constexpr std::string_view kStreamSiteHost = "https://pelmoran-streams.net";

// The origins the pages may show in a frame, and only in a frame: the page policy's frame-src and
// the views' navigation rule both read this one list. Never the main
// frame's: that shows our own pages alone. A development build also lets in the local platform's
// own player on whatever loopback port it listens ("scheme://host:*"): its made-up channels play
// nowhere else.
inline constexpr std::string_view kReleaseFrameOrigins[] = {kStreamPlayerHost, kStreamSiteHost};
inline constexpr std::string_view kDevelopmentFrameOrigins[] = {kStreamPlayerHost, kStreamSiteHost,
                                                                "http://127.0.0.1:*", "http://localhost:*"};
inline constexpr std::span<const std::string_view> kFrameOrigins =
    build::kReleaseBuild ? std::span<const std::string_view>(kReleaseFrameOrigins)
                         : std::span<const std::string_view>(kDevelopmentFrameOrigins);

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

namespace csp_sources {
inline constexpr std::string_view kDefault[] = {"'self'"};
inline constexpr std::string_view kImg[] = {"'self'", "data:", "blob:", "https:", "http:"};
inline constexpr std::string_view kMedia[] = {"'self'", "https:"};
inline constexpr std::string_view kStyle[] = {"'self'", "'unsafe-inline'"};
inline constexpr std::string_view kFont[] = {"'self'", "data:"};
inline constexpr std::string_view kConnect[] = {"'self'",
                                                "ipc:",
                                                kIpcOrigin,
                                                "https:",
                                                "wss:",
                                                "http://127.0.0.1:*",
                                                "ws://127.0.0.1:*",
                                                "http://localhost:*",
                                                "ws://localhost:*"};
inline constexpr std::span<const std::string_view> kFrame = kFrameOrigins;
// The pages submit no form anywhere and set no base address: nothing may do either for them.
inline constexpr std::string_view kNone[] = {"'none'"};
}  // namespace csp_sources

// No "script-src": serving a page adds it with the page's nonces and script hashes.
inline constexpr std::array<CspDirective, 9> kCsp{{
    {"default-src", csp_sources::kDefault},
    {"img-src", csp_sources::kImg},
    {"media-src", csp_sources::kMedia},
    {"style-src", csp_sources::kStyle},
    {"font-src", csp_sources::kFont},
    {"connect-src", csp_sources::kConnect},
    {"frame-src", csp_sources::kFrame},
    {"form-action", csp_sources::kNone},
    {"base-uri", csp_sources::kNone},
}};

// ---- plugins --------------------------------------------------------------------------------

inline constexpr std::string_view kDeepLinkSchemes[] = {"pelmoran"};

struct DeepLinkConfig {
  std::span<const std::string_view> desktop_schemes;
};

inline constexpr std::string_view kUpdateEndpointPath = "/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}";

struct UpdaterConfig {
  // The updater fills {{target}}, {{arch}} and {{current_version}} itself, with the values below.
  std::vector<std::string> endpoints;
  std::string_view pubkey;  // Base64 of the two-line minisign public-key file
  std::string_view install_mode;
  std::string_view target;
  std::string_view arch;
};

struct PluginConfig {
  DeepLinkConfig deep_link;
  UpdaterConfig updater;
};

PluginConfig plugin_config();

// ---- icon -----------------------------------------------------------------------------------

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // width * height * 4, row-major, not premultiplied
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline constexpr std::uint32_t kDefaultIconSize = 32;

// The launcher mark (a brand-violet disc with a darker ring) drawn at size x size.
RgbaImage launcher_mark(std::uint32_t size);

// ---- the context the application is built from ----------------------------------------------

struct AppContext {
  PackageInfo package;
  std::string_view identifier;
  std::vector<WindowConfig> windows;  // only "main"; "notify" is created by the shell in code
  std::span<const CspDirective> csp;
  PluginConfig plugins;
  std::optional<RgbaImage> default_window_icon = std::nullopt;
  const AssetTable* assets = nullptr;
};

// The table is passed in because it is compiled in a target of its own (embedded_assets()).
AppContext build_app_context(const AssetTable& assets);

}  // namespace pelmoran::config

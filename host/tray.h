#pragma once
// The tray icon: a StatusNotifier item of our own with its menu exported over D-Bus while a
// StatusNotifierWatcher runs, an XEmbed icon with the same menu while none does. Its owner hears
// whether a host really shows it: a watcher that took the item or an X tray that docked the icon.
// Its first word on that comes once the tray has had its chance: at once where a host takes the
// icon; where none does, once the session bus has answered (a login still busy answers late) and
// a watcher on it has, or an X tray has had its time to dock the icon; each within a bound. Once a
// host showed the icon, its loss is told only when no other takes the icon within a moment (a
// panel that replaces its watcher, or restarts).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/app_config.h"
#include "shell/startup.h"

namespace pelmoran::host {

// The icon as a PNG file `<dir>/<name>.png`.
Result<void> write_icon_png(const config::RgbaImage& icon, const std::filesystem::path& file);

class Tray {
 public:
  // The path under which the menu is exported.
  static constexpr const char* kMenuPath = "/MenuBar";

  struct Spec {
    std::string id;
    config::RgbaImage icon;
    std::filesystem::path icon_dir;  // where the icon's PNG is written for hosts that read files
    std::vector<shell::TrayMenuItem> items;
    std::string tooltip;
    bool menu_on_left_click = false;
  };
  static Result<std::unique_ptr<Tray>> create(Spec spec, std::function<void(std::string_view id)> on_menu,
                                              std::function<void(const shell::TrayIconEvent&)> on_icon,
                                              std::function<void(bool shown)> on_shown);
  ~Tray();

 private:
  Tray() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmoran::host

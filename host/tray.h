#pragma once
// The tray icon: a StatusNotifier item (libayatana-appindicator) whose icon is the application's
// default window icon written out as PNG, with the launcher's menu.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/app_config.h"
#include "shell/startup.h"

namespace pelmoran::host {

// The icon as a PNG file `<dir>/<name>.png`; returns the error text on failure.
std::optional<std::string> write_icon_png(const config::RgbaImage& icon, const std::filesystem::path& file);

class Tray {
 public:
  static std::variant<std::unique_ptr<Tray>, std::string> create(
      std::string_view id, const config::RgbaImage& icon, const std::filesystem::path& icon_dir,
      const std::vector<shell::TrayMenuItem>& items, std::string_view tooltip,
      std::function<void(std::string_view id)> on_menu);
  ~Tray();

 private:
  Tray() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmoran::host

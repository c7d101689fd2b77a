#pragma once
// The tray icon where no StatusNotifierWatcher runs: an XEmbed icon (GtkStatusIcon) in the
// system tray of the X screen, with the same clicks and menu.
#include <functional>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "shell/startup.h"

typedef struct _GtkMenu GtkMenu;

namespace pelmoran::host {

class XEmbedTrayIcon {
 public:
  // `menu` is shown on a right click; it must outlive the icon. The icon starts visible: it is
  // made only when it is to be shown, so that a tray never sees it dock and undock at start.
  // `on_embedded` hears whether an X tray shows it now.
  XEmbedTrayIcon(const config::RgbaImage& icon, const std::string& tooltip, GtkMenu* menu,
                 std::function<void(const shell::TrayIconEvent&)> on_icon, std::function<void(bool)> on_embedded);
  ~XEmbedTrayIcon();
  XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
  XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

  void set_visible(bool visible);
  bool visible() const;
  bool embedded() const;
  // An X tray is on the screen to dock the icon (it may not have done so yet).
  bool tray_present() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmoran::host

#pragma once
// A StatusNotifier item of our own on the session bus: the icon, its tooltip and the exported
// menu's path as properties, and the host's clicks as method calls. It registers with the
// StatusNotifierWatcher whenever one is on the bus and tells its owner whether a host shows it:
// the watcher took the item and says that a host (a panel) has registered with it. Each answer is
// told as it comes, a watcher that goes at once, also when another takes its place.
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "config/app_config.h"

typedef struct _GDBusConnection GDBusConnection;

namespace pelmoran::host {

class StatusNotifierItem {
 public:
  struct Spec {
    std::string id;
    std::string title;  // also the tooltip
    config::RgbaImage icon;
    std::string icon_name;  // a PNG of that name in icon_theme_path, for hosts that prefer files
    std::string icon_theme_path;
    std::string menu_path;      // the exported menu's object path
    bool item_is_menu = false;  // false: a left click is Activate, not the menu
  };
  struct Callbacks {
    std::function<void()> activate;            // left click
    std::function<void()> secondary_activate;  // middle click
    std::function<void(int x, int y)> context_menu;
    std::function<void(bool hosted)> hosted;  // a watcher with a host took the item, or not any more
  };

  static constexpr const char* kObjectPath = "/StatusNotifierItem";
  static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

  static Result<std::unique_ptr<StatusNotifierItem>> start(GDBusConnection* bus, Spec spec, Callbacks callbacks);
  // A watcher may still say that a host shows the item: whether one is on the bus is not known
  // yet, or one is and has not answered the registration or the question for a host.
  bool asking() const;
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

 private:
  StatusNotifierItem() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmoran::host

#pragma once
// The shared state of the running launcher. One value lives for the whole process; each guarded
// member has its own lock, taken alone and released before the holder calls out.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config/app_config.h"
#include "core/install_slots.h"
#include "games/running_games.h"
#include "shell/settings.h"

namespace pelmoran::core {
class HttpClient;
}
namespace pelmoran::discord {
class PresenceSender;
}

namespace pelmoran::shell {

// A value behind its own mutex; `with` runs a short section under the lock.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value = T{}) : value_(std::move(value)) {}
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  T copy() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void replace(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_;
};

struct AppState {
  std::shared_ptr<discord::PresenceSender> discord;                                        // never null once set up
  std::shared_ptr<games::RunningGames> running = std::make_shared<games::RunningGames>();  // started games
  core::InstallSlots installs;                                                             // installs in progress
  std::shared_ptr<core::HttpClient> client;  // one client for every download
  Guarded<Settings> settings;
  // A tray host shows the icon now (a watcher took the item or an X tray docked it); set by the
  // tray from the main thread, read by `app_info` on any thread.
  std::atomic<bool> tray{false};
  std::string version = config::format_version(config::kPackageInfo.version);  // the running program's
};

}  // namespace pelmoran::shell

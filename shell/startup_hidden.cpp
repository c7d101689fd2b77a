#include "shell/startup.h"

namespace pelmoran::shell {

void HiddenStart::tray_shown(bool shown) {
  switch (phase_) {
    case Phase::kSetup: said_during_setup_ = shown; break;
    case Phase::kHiddenUntilAHostShows:
      heard_none_ = !shown;
      if (shown) {
        phase_ = Phase::kDecided;
      } else if (wait_over_) {
        show_for_good();
      }
      break;
    case Phase::kDecided:
      // No host shows the icon any more (a panel that ended): a window hidden to the tray could
      // not be brought back, so it shows, as at start. A window on screen stays as it is.
      if (!shown) app_.show(kMainLabel);
      break;
  }
}

void HiddenStart::setup_done() {
  if (phase_ != Phase::kSetup) return;
  app_.hide(kMainLabel);
  if (said_during_setup_ == true) {
    phase_ = Phase::kDecided;
    return;
  }
  // A tray that says no host shows the icon yet may be early: a panel's watcher or an X tray can
  // still come, and a hidden window shows only once the wait for one is over.
  phase_ = Phase::kHiddenUntilAHostShows;
  heard_none_ = said_during_setup_ == false;
  if (heard_none_ && wait_over_) show_for_good();
}

void HiddenStart::host_wait_over() {
  wait_over_ = true;
  // Without a word yet (a session bus that is still silent), the tray's own bound brings it.
  if (phase_ == Phase::kHiddenUntilAHostShows && heard_none_) show_for_good();
}

void HiddenStart::show_for_good() {
  phase_ = Phase::kDecided;
  show_main_window(app_);
}

}  // namespace pelmoran::shell

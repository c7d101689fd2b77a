#include "shell/startup.h"

namespace pelmoran::shell {

void HiddenStart::tray_shown(bool shown) {
  switch (phase_) {
    case Phase::kSetup:
      if (!said_during_setup_) said_during_setup_ = shown;
      break;
    case Phase::kHiddenUntilTheTraySays:
      phase_ = Phase::kDecided;
      if (!shown) show_main_window(app_);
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
  if (said_during_setup_) {
    phase_ = Phase::kDecided;
    if (*said_during_setup_) app_.hide(kMainLabel);
    return;
  }
  app_.hide(kMainLabel);
  phase_ = Phase::kHiddenUntilTheTraySays;
}

}  // namespace pelmoran::shell

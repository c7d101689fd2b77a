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

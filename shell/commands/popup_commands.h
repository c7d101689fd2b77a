#pragma once
// The notification window commands: place "notify" at the bottom right of the work area of
// the main window's monitor, show it without focus and hand it the card.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/command_call.h"

namespace pelmoran::shell {

// A monitor's work area in physical pixels and its scale factor.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double scale = 1.0;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

// The notification window as a card finds it: its page listens for cards; it is on its way (made,
// its page not listening yet, or made anew, or its display asked for again); or there is none.
enum class NotifyWindow { kNone, kComing, kReady };

// The window operations the commands need; the GTK host implements them, tests fake them.
class PopupWindows {
 public:
  virtual ~PopupWindows() = default;
  virtual NotifyWindow notify_window() = 0;
  // A card for the window on its way, shown once its page listens.
  virtual void hold_for_notify(const nlohmann::json& card) = 0;
  // The page shows no card now (a page just loaded: it listens from now on). The cards held for
  // it meanwhile, in the order they came; the window's cards that went with a page before it too.
  virtual std::vector<nlohmann::json> notify_idle() = 0;
  virtual std::optional<WorkArea> main_window_monitor() = 0;
  virtual std::optional<WorkArea> primary_monitor() = 0;
  virtual void move_notify(Position physical) = 0;   // failures ignored
  virtual std::optional<bool> notify_visible() = 0;  // nullopt: cannot tell
  virtual Result<void> show_notify() = 0;
  virtual void keep_notify_above() = 0;                             // failures ignored
  virtual Result<void> emit_popup(const nlohmann::json& card) = 0;  // to "notify" only
  virtual void hide_notify() = 0;                                   // failures ignored
};

// Top-left corner of the notify window: work area's bottom-right corner minus (392, 342)
// logical pixels. Saturating float-to-int conversion (NaN -> 0) and wrapping 32-bit sums.
Position popup_position(const WorkArea& area);

// Fails with the plain error text of the step that failed. A card for a window on its way is
// held for it and answered at once.
Result<void> popup(PopupWindows& windows, const nlohmann::json& card);
// Hides the window, unless cards were held for its page: they are shown now, in order.
void popup_idle(PopupWindows& windows);

// The bodies: `card`, then the windows the host lends.
CommandResult popup_command(CommandCall& call);
CommandResult popup_idle_command(CommandCall& call);

}  // namespace pelmoran::shell

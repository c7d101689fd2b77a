/*
 * Places, shows and feeds the notification window through the PopupWindows interface. popup()
 * fails when there is no window, or holds the card when the window is still coming. Otherwise it
 * moves the window to the bottom right of a monitor's work area, shows it above others if it is
 * not visible, and emits the card. popup_idle runs when the window's page starts listening: it
 * replays the held cards in order, or hides the window when none were held.
 */
#include "shell/commands/popup_commands.h"

#include <cmath>
#include <limits>

namespace pelmoran::shell {
namespace {

std::int32_t saturate_to_i32(double v) {
  // Every comparison with NaN is false, so without this check NaN would reach the cast below.
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  // Clamping happens before the cast because converting an out-of-range double to int32 is
  // undefined.
  if (v <= lo) return std::numeric_limits<std::int32_t>::min();
  if (v >= hi) return std::numeric_limits<std::int32_t>::max();
  // Truncates toward zero, so 391.5 becomes 391.
  return static_cast<std::int32_t>(std::trunc(v));
}

// Two's-complement wrap without signed-overflow undefined behaviour.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  // Unsigned arithmetic wraps modulo 2^32, and converting back to int32 yields the
  // two's-complement value.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

Position popup_position(const WorkArea& area) {
  // With scale 1.5, w is 588 and h is 513; for a work area at (0, 0) sized 1920x1040, the corner
  // lands at (1332, 527).
  const std::int32_t w = saturate_to_i32(392.0 * area.scale);
  const std::int32_t h = saturate_to_i32(342.0 * area.scale);
  return {wrap_sub(wrap_add(area.x, area.width), w), wrap_sub(wrap_add(area.y, area.height), h)};
}

Result<void> popup(PopupWindows& windows, const nlohmann::json& card) {
  switch (windows.notify_window()) {
    case NotifyWindow::kNone: return err(Error::other("no notification window"));
    // Answered as a success at once; the card is shown later, when popup_idle replays it.
    case NotifyWindow::kComing: windows.hold_for_notify(card); return {};
    case NotifyWindow::kReady: break;
  }

  std::optional<WorkArea> monitor = windows.main_window_monitor();
  // Falls back to the primary monitor; with neither monitor known, the window is not moved.
  if (!monitor) monitor = windows.primary_monitor();
  if (monitor) windows.move_notify(popup_position(*monitor));

  const std::optional<bool> visible = windows.notify_visible();
  // An unknown visibility (nullopt) counts as hidden, so the window is shown again.
  if (!visible.value_or(false)) {
    // If showing fails, its error is the answer and the card is not emitted.
    if (auto shown = windows.show_notify(); !shown) return shown;
    windows.keep_notify_above();
  }
  return windows.emit_popup(card);
}

void popup_idle(PopupWindows& windows) {
  const std::vector<nlohmann::json> held = windows.notify_idle();
  if (held.empty()) {
    // Hides only when a window exists; with none there is nothing to hide.
    if (windows.notify_window() != NotifyWindow::kNone) windows.hide_notify();
    return;
  }
  // Each is shown as if asked for now; one that cannot be is lost, as a card asked for then would be.
  for (const auto& card : held) (void)popup(windows, card);
}

CommandResult popup_command(CommandCall& call) {
  return inputs(call.args().any("card"), call.popups()).then([](const nlohmann::json& card, PopupWindows& popups) {
    return CommandResult::from(popup(popups, card));
  });
}

CommandResult popup_idle_command(CommandCall& call) {
  return inputs(call.popups()).then([](PopupWindows& popups) {
    popup_idle(popups);
    // popup_idle reports no failure, so the command always answers null.
    return CommandResult::success(nullptr);
  });
}

}  // namespace pelmoran::shell

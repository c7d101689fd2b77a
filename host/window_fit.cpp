/*
 * Sizes the main window for a text scale. The scale is clamped to at least 1, and at most what
 * lets the least size fit a known work area, never below the least text scale. The configured size
 * and least size are then scaled and capped to the area.
 */
#include "host/window_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/page_scale.h"

namespace pelmoran::host {
namespace {

// Gives 1 for NaN, infinite or below-1 products, and caps at 1e6 before lround so the rounding
// stays in range, then at `most`.
int scaled(double value, double scale, int most) {
  double v = value * scale;
  if (!std::isfinite(v) || v < 1) return 1;
  return static_cast<int>(std::min<double>(std::lround(std::min(v, 1e6)), most));
}

}  // namespace

WindowFit fit_main_window(const WindowSizing& sizing, double text_scale, std::optional<LogicalSize> work_area) {
  const bool area_known = work_area && work_area->width > 0 && work_area->height > 0;
  double most = std::numeric_limits<double>::infinity();
  if (area_known) {
    // For a 1920×1080 area and a 1040×660 least size, most = min(1.846, 1.636) ≈ 1.636, so a text
    // scale of 2 becomes 1.636 and the least size 1702×1080.
    if (sizing.min_width.value_or(0) > 0) most = std::min(most, work_area->width / *sizing.min_width);
    if (sizing.min_height.value_or(0) > 0) most = std::min(most, work_area->height / *sizing.min_height);
    most = std::max(most, kLeastTextScale);
  }
  WindowFit fit;
  fit.most_text_scale = most;
  fit.text_scale = std::min(std::isfinite(text_scale) ? std::max(text_scale, 1.0) : 1.0, most);
  const int max_width = area_known ? work_area->width : std::numeric_limits<int>::max();
  const int max_height = area_known ? work_area->height : std::numeric_limits<int>::max();
  fit.size = {scaled(sizing.width, fit.text_scale, max_width), scaled(sizing.height, fit.text_scale, max_height)};
  if (sizing.min_width || sizing.min_height) {
    fit.min = LogicalSize{sizing.min_width ? scaled(*sizing.min_width, fit.text_scale, max_width) : 0,
                          sizing.min_height ? scaled(*sizing.min_height, fit.text_scale, max_height) : 0};
  }
  return fit;
}

bool may_reach_under_panels(LogicalSize size, std::optional<LogicalSize> output) {
  if (!output || output->width <= 0 || output->height <= 0) return false;
  return size.width + kPanelAllowance > output->width || size.height + kPanelAllowance > output->height;
}

}  // namespace pelmoran::host

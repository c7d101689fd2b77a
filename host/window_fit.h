#pragma once
// The main window's first size and its least size, in logical pixels: the configured ones grown
// with the text scale (the page is zoomed by it and is laid out for that many CSS pixels), and
// never past the work area of the screen it opens on, where its own title bar and buttons must
// stay within reach. Where even the least size would not fit at that scale, the page's text
// scale is held down until it does, below 1 on a screen smaller than the least size: a page
// squeezed below its least size overlaps itself and wraps its labels.
#include <optional>

namespace pelmoran::host {

struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct WindowSizing {
  double width = 0;  // as configured, at text scale 1
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
};

struct WindowFit {
  LogicalSize size;
  std::optional<LogicalSize> min;
  double text_scale = 1;       // the one the page is zoomed by
  double most_text_scale = 0;  // the most the page may be zoomed by on this work area
};

// `text_scale` is the screen's (1 or more); `work_area` the usable part of the screen, unknown
// when the toolkit cannot tell.
WindowFit fit_main_window(const WindowSizing& sizing, double text_scale, std::optional<LogicalSize> work_area);

// A desktop that tells its windows nothing of its panels (a Wayland compositor: the toolkit's work
// area is then the whole output) puts a window below its top panel, or above its bottom one. A
// window that leaves less than this beside the output's edges, either way, may reach under them
// and off the screen: it opens maximised, which the compositor fits to what the panels leave.
inline constexpr int kPanelAllowance = 64;
bool may_reach_under_panels(LogicalSize size, std::optional<LogicalSize> output);

}  // namespace pelmoran::host

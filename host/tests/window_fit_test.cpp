/*
 * Checks fit_main_window against a table of text scales and work areas, and with no least size
 * configured, then may_reach_under_panels against outputs a little larger than the window.
 */
#include "host/window_fit.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelmoran::host {
namespace {

// A configured 1320×820 window with a least size of 1040×660, shared by every table case.
const WindowSizing kMain{1320, 820, 1040, 660};

TEST(WindowFit, GrowsWithTheTextScaleAndStaysInsideTheWorkArea) {
  struct Case {
    const char* what;
    // The text scale asked for; NaN and values below 1 are read as 1.
    double text_scale;
    std::optional<LogicalSize> work_area;
    LogicalSize size;
    LogicalSize min;
    // The text scale the fit settles on after clamping.
    double page_scale;
  };
  // In the 400×300 case the least size alone would allow min(400/1040, 300/660) ≈ 0.385, which is
  // raised to the floor of 0.5; 1320×820 and 1040×660 at 0.5 are then capped to 400×300.
  const Case cases[] = {
      {"fits: the configured size", 1.0, LogicalSize{1920, 1080}, {1320, 820}, {1040, 660}, 1.0},
      {"a 1280x720 screen", 1.0, LogicalSize{1280, 720}, {1280, 720}, {1040, 660}, 1.0},
      {"a panel takes 32 rows", 1.0, LogicalSize{1280, 688}, {1280, 688}, {1040, 660}, 1.0},
      {"120 dpi", 1.25, LogicalSize{2560, 1440}, {1650, 1025}, {1300, 825}, 1.25},
      {"144 dpi on a large screen", 1.5, LogicalSize{3840, 2160}, {1980, 1230}, {1560, 990}, 1.5},
      {"144 dpi on 1920x1080: the whole work area", 1.5, LogicalSize{1920, 1080}, {1920, 1080}, {1560, 990}, 1.5},
      // 1080 / 660: the least size fills the height, the page still has its least size in CSS pixels.
      {"text scale 2 held down where the least size cannot follow",
       2.0,
       LogicalSize{1920, 1080},
       {1920, 1080},
       {1702, 1080},
       1080.0 / 660},
      // 600 / 660: the page is shown smaller, still laid out at its least size; not squeezed.
      {"a screen below the least size: nothing past its edge",
       1.0,
       LogicalSize{1024, 600},
       {1024, 600},
       {945, 600},
       600.0 / 660},
      {"a 960x540 output at scale 2", 1.0, LogicalSize{960, 540}, {960, 540}, {851, 540}, 540.0 / 660},
      {"a screen far below the least size: never below half", 1.0, LogicalSize{400, 300}, {400, 300}, {400, 300}, 0.5},
      {"no work area known: as configured", 1.0, std::nullopt, {1320, 820}, {1040, 660}, 1.0},
      {"no work area known, text scale 2", 2.0, std::nullopt, {2640, 1640}, {2080, 1320}, 2.0},
      {"an empty work area is not known", 1.0, LogicalSize{0, 0}, {1320, 820}, {1040, 660}, 1.0},
      {"a text scale below 1 counts as 1", 0.5, LogicalSize{1920, 1080}, {1320, 820}, {1040, 660}, 1.0},
      {"no number", std::numeric_limits<double>::quiet_NaN(), LogicalSize{1920, 1080}, {1320, 820}, {1040, 660}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowFit fit = fit_main_window(kMain, c.text_scale, c.work_area);
    EXPECT_EQ(fit.size, c.size);
    // kMain configures a least size, so every case must return one.
    ASSERT_TRUE(fit.min);
    EXPECT_EQ(*fit.min, c.min);
    EXPECT_DOUBLE_EQ(fit.text_scale, c.page_scale);
  }
}

TEST(WindowFit, NoLeastSizeWhereNoneIsConfigured) {
  // With no least size the work area sets no upper bound on the scale, so 3 stays 3, while 800×600
  // × 3 = 2400×1800 is still capped to 1920×1080.
  WindowFit fit = fit_main_window({800, 600, std::nullopt, std::nullopt}, 3.0, LogicalSize{1920, 1080});
  EXPECT_FALSE(fit.min);
  EXPECT_EQ(fit.size, (LogicalSize{1920, 1080}));
  EXPECT_DOUBLE_EQ(fit.text_scale, 3.0);
}

// Where the desktop says nothing of its panels, a window that leaves less than a panel's room
// beside the output's edges may reach under them.
TEST(WindowFit, AWindowNearTheOutputsSizeMayReachUnderItsPanels) {
  struct Case {
    const char* what;
    LogicalSize size;
    std::optional<LogicalSize> output;
    bool reaches;
  };
  // These cases fix the allowance at 64: 1320 + 64 = 1384 is not past a 1384 output, so "just a
  // panel's room" is false, while 1380 is passed and gives true.
  const Case cases[] = {
      {"room all round", {1320, 820}, LogicalSize{1920, 1080}, false},
      {"as large as the output", {960, 540}, LogicalSize{960, 540}, true},
      {"less than a panel's room below", {1320, 820}, LogicalSize{1366, 868}, true},
      {"less than a panel's room beside", {1320, 820}, LogicalSize{1380, 1080}, true},
      {"just a panel's room each way", {1320, 820}, LogicalSize{1384, 884}, false},
      {"no output known", {1320, 820}, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_reach_under_panels(c.size, c.output), c.reaches) << c.what;
}

}  // namespace
}  // namespace pelmoran::host

#include "host/page_scale.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelmoran::host {
namespace {

TEST(PageScale, ZoomCancelsAFontResolutionThatWouldShrinkThePage) {
  struct Case {
    double dpi;
    double zoom;
  };
  const Case cases[] = {
      {96, 1.0},  // no font scaling
      {48, 2.0},  // GDK_DPI_SCALE=0.5, as paired with GDK_SCALE=2
      {64, 1.5},
      {192, 1.0},  // GDK_DPI_SCALE=2, or Xft.dpi 192: the desktop scales up, and the page with it
      {120, 1.0},  // a 125 % font setting
      {-1, 1.0},   // the toolkit does not know it
      {0, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(zoom_for_font_resolution(c.dpi), c.zoom) << c.dpi;
}

// The windows grow by the text scale; a limit holds the page's zoom down to it, below 1 too where
// the window is smaller than the page's least size, but never below half.
TEST(PageScale, TextScaleFollowsAResolutionAbove96UpToTheLimit) {
  struct Case {
    double dpi;
    double most;
    double scale;
    double zoom;
  };
  const double none = kNoLimit;
  const Case cases[] = {
      {96, none, 1.0, 1.0},
      {120, none, 1.25, 1.0},
      {144, none, 1.5, 1.0},
      {192, none, 2.0, 1.0},
      {48, none, 1.0, 2.0},   // shrinking is cancelled, not followed
      {192, 1.5, 1.5, 0.75},  // held down: WebKit's 2 times 0.75
      {144, 1.5, 1.5, 1.0},
      {120, 1.5, 1.25, 1.0},
      {96, 0.77, 0.77, 0.77},  // 508 rows for a page of 660
      {192, 0.77, 0.77, 0.385},
      {-1, 0.77, 0.77, 0.77},  // WebKit zooms by no resolution it does not know
      {96, 0.2, 0.5, 0.5},
      {-1, 1.5, 1.0, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), none, 1.0, 1.0},
      {192, std::numeric_limits<double>::quiet_NaN(), 1.0, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(text_scale(c.dpi, c.most), c.scale) << c.dpi << " " << c.most;
    EXPECT_DOUBLE_EQ(zoom_for_font_resolution(c.dpi, c.most), c.zoom) << c.dpi << " " << c.most;
  }
}

}  // namespace
}  // namespace pelmoran::host

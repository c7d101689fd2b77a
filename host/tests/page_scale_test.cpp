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
      {96, 1.0},    // no font scaling
      {48, 2.0},    // GDK_DPI_SCALE=0.5, as paired with GDK_SCALE=2
      {64, 1.5},
      {192, 1.0},   // GDK_DPI_SCALE=2, or Xft.dpi 192: the desktop scales up, and the page with it
      {120, 1.0},   // a 125 % font setting
      {-1, 1.0},    // the toolkit does not know it
      {0, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(zoom_for_font_resolution(c.dpi), c.zoom) << c.dpi;
}

}  // namespace
}  // namespace pelmoran::host

#include "host/page_scale.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelmoran::host {
namespace {

TEST(PageScale, ZoomCancelsTheFontResolutionAgainst96Dpi) {
  struct Case {
    double dpi;
    double zoom;
  };
  const Case cases[] = {
      {96, 1.0},    // no font scaling
      {48, 2.0},    // GDK_DPI_SCALE=0.5, as paired with GDK_SCALE=2
      {192, 0.5},   // GDK_DPI_SCALE=2
      {120, 0.8},   // a 125 % font setting
      {-1, 1.0},    // the toolkit does not know it
      {0, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(zoom_for_font_resolution(c.dpi), c.zoom) << c.dpi;
}

}  // namespace
}  // namespace pelmoran::host

/*
 * Checks that RGBA pixels become ARGB bytes, alpha first, and that any size mismatch or zero-sized
 * image gives an empty result.
 */
#include "host/tray_icon_pixmap.h"

#include <gtest/gtest.h>

namespace pelmoran::host {
namespace {

TEST(TrayIconPixmap, RgbaBecomesArgbInNetworkOrderAndBadSizesGiveNothing) {
  config::RgbaImage two{{0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x01, 0x80}, 2, 1};
  EXPECT_EQ(argb32_network_order(two), (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x80, 0xff, 0x00, 0x01}));

  // Three bytes for one pixel, four bytes for two pixels, and a zero-sized image.
  const config::RgbaImage bad[] = {{{1, 2, 3}, 1, 1}, {{1, 2, 3, 4}, 2, 1}, {{}, 0, 0}};
  for (const auto& image : bad) EXPECT_TRUE(argb32_network_order(image).empty());
}

}  // namespace
}  // namespace pelmoran::host

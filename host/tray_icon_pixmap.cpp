/*
 * Reorders each RGBA pixel into ARGB bytes, alpha first, keeping pixel order.
 */
#include "host/tray_icon_pixmap.h"

namespace pelmoran::host {

std::vector<std::uint8_t> argb32_network_order(const config::RgbaImage& icon) {
  const std::size_t count = std::size_t(icon.width) * icon.height;
  // A zero pixel count, or a byte count other than four per pixel, gives an empty vector.
  if (count == 0 || icon.pixels.size() != count * 4) return {};
  std::vector<std::uint8_t> out(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* rgba = &icon.pixels[i * 4];
    std::uint8_t* argb = &out[i * 4];
    argb[0] = rgba[3];
    argb[1] = rgba[0];
    argb[2] = rgba[1];
    argb[3] = rgba[2];
  }
  return out;
}

}  // namespace pelmoran::host

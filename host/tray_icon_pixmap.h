#pragma once
// The tray icon's pixels as a StatusNotifier item carries them: ARGB32, each pixel's four bytes
// in network byte order (A, R, G, B), rows top to bottom.
#include <cstdint>
#include <vector>

#include "config/app_config.h"

namespace pelmoran::host {

// Empty when the image's size does not match its pixels.
std::vector<std::uint8_t> argb32_network_order(const config::RgbaImage& icon);

}  // namespace pelmoran::host

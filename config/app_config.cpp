/*
 * Builds the application context from compiled-in constants: the plugin settings with the
 * updater's endpoint and key from the build config, and a default window icon drawn here. The icon
 * is the brand mark as a vector in a 200-unit square, sampled on a 4x4 grid per pixel to give
 * smooth, partly transparent edges.
 */
#include "config/app_config.h"

#include <iterator>

#include "pelmoran/build_config.h"

namespace pelmoran::config {

std::string format_version(const SemVer& version) {
  std::string out =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  // The pre-release and build parts are added only when present: 1.2.3 with pre "rc.1" gives
  // "1.2.3-rc.1".
  if (!version.pre.empty()) out.append("-").append(version.pre);
  if (!version.build.empty()) out.append("+").append(version.build);
  return out;
}

PluginConfig plugin_config() {
  PluginConfig config;
  config.deep_link.desktop_schemes = kDeepLinkSchemes;
  config.updater.endpoints.push_back(std::string(build::kUpdateHost) + std::string(kUpdateEndpointPath));
  config.updater.pubkey = build::kUpdaterPubkey;
  config.updater.install_mode = "passive";
  config.updater.target = "linux";
  config.updater.arch = "x86_64";
  return config;
}

namespace {

// The simple sunrise of the page's brand mark (web/ui/marks.tsx), in its 200-unit drawing: a dark
// disc in a light ring, the sun behind a light ridge, both clipped to the disc.
struct MarkPoint {
  double x, y;
};
constexpr MarkPoint kRidge[] = {{0, 146}, {38, 120}, {66, 138}, {100, 108}, {134, 134}, {158, 120}, {200, 146}};

// Finds the ridge segment that spans x and interpolates its height; since y grows downward, a
// point is below when its y is at or past the line. Example: x=19 lies in 0..38, where the line is
// at 146 - 19*26/38 = 133. Past x=200 nothing is below.
bool below_ridge(double x, double y) {
  for (std::size_t i = 1; i < std::size(kRidge); ++i) {
    const MarkPoint& a = kRidge[i - 1];
    const MarkPoint& b = kRidge[i];
    if (x <= b.x) return y >= a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
  }
  return false;
}

// The colour of one point of the drawing; nullptr outside the mark.
const Rgba* mark_colour(double x, double y) {
  static constexpr Rgba kDisc{0x14, 0x11, 0x0F, 0xFF};
  static constexpr Rgba kLight{0xF1, 0xE9, 0xE2, 0xFF};
  static constexpr Rgba kSun{0xE5, 0x73, 0x2E, 0xFF};
  // Tests run outward in: the ring overrides the rest, a band from 88 to 90 stays dark, and the
  // ridge is tested before the sun, so the sun shows only above it.
  const double d2 = (x - 100) * (x - 100) + (y - 100) * (y - 100);
  if (d2 > 100.0 * 100.0) return nullptr;
  if (d2 > 90.0 * 90.0) return &kLight;  // the ring
  if (d2 > 88.0 * 88.0) return &kDisc;   // outside the clip
  if (below_ridge(x, y)) return &kLight;
  if ((x - 100) * (x - 100) + (y - 116) * (y - 116) <= 42.0 * 42.0) return &kSun;
  return &kDisc;
}

}  // namespace

RgbaImage launcher_mark(std::uint32_t size) {
  constexpr int kSub = 4;  // 4x4 samples per pixel for smooth edges

  RgbaImage image;
  image.width = size;
  image.height = size;
  // resize zero-fills, so a pixel no sample covers is already transparent black.
  image.pixels.resize(std::size_t{size} * size * 4);

  // Maps pixels to drawing units; each sample sits at the centre of its sub-cell.
  const double scale = 200.0 / size;
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      int covered = 0;
      unsigned r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Rgba* c = mark_colour((px + (sx + 0.5) / kSub) * scale, (py + (sy + 0.5) / kSub) * scale);
          if (!c) continue;
          ++covered;
          r += c->r;
          g += c->g;
          b += c->b;
        }
      }
      std::uint8_t* out = &image.pixels[(std::size_t{py} * size + px) * 4];
      if (covered == 0) continue;  // stays transparent
      out[0] = static_cast<std::uint8_t>(r / covered);
      out[1] = static_cast<std::uint8_t>(g / covered);
      out[2] = static_cast<std::uint8_t>(b / covered);
      // Colour is averaged over covered samples only, so edge pixels keep full colour while alpha
      // carries the coverage: 8 of 16 samples gives 8*255/16 = 127.
      out[3] = static_cast<std::uint8_t>(covered * 255 / (kSub * kSub));
    }
  }
  return image;
}

AppContext build_app_context(const AssetTable& assets) {
  AppContext context;
  context.package = kPackageInfo;
  context.identifier = kIdentifier;
  context.windows.push_back(kMainWindow);
  context.csp = kCsp;
  context.plugins = plugin_config();
  context.default_window_icon = launcher_mark(kDefaultIconSize);
  // Only a pointer is kept: the asset table must outlive the context.
  context.assets = &assets;
  return context;
}

}  // namespace pelmoran::config

#include "config/app_config.h"

#include "pelmoran/build_config.h"

namespace pelmoran::config {

std::string format_version(const SemVer& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  if (!version.pre.empty()) out.append("-").append(version.pre);
  if (!version.build.empty()) out.append("+").append(version.build);
  return out;
}

std::string csp_text(std::span<const CspDirective> directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (auto source : directive.sources) out.append(" ").append(source);
  }
  return out;
}

PluginConfig plugin_config() {
  PluginConfig config;
  config.deep_link.desktop_schemes = kDeepLinkSchemes;
  config.updater.endpoints.push_back(std::string(build::kUpdateHost) +
                                     std::string(kUpdateEndpointPath));
  config.updater.pubkey = build::kUpdaterPubkey;
  config.updater.install_mode = "passive";
  config.updater.target = "linux";
  config.updater.arch = "x86_64";
  return config;
}

RgbaImage launcher_mark(std::uint32_t size) {
  constexpr Rgba kViolet{0x7C, 0x5C, 0xFF, 0xFF};
  constexpr Rgba kRing{0x3E, 0x2B, 0x9E, 0xFF};
  constexpr int kSub = 4;  // 4x4 samples per pixel for smooth edges

  RgbaImage image;
  image.width = size;
  image.height = size;
  image.pixels.resize(std::size_t{size} * size * 4);

  const double centre = size / 2.0;
  const double outer = size * 0.47;
  const double inner = outer - (size * 0.1 < 1.5 ? 1.5 : size * 0.1);
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      int covered = 0;
      unsigned r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double x = px + (sx + 0.5) / kSub - centre;
          const double y = py + (sy + 0.5) / kSub - centre;
          const double d2 = x * x + y * y;
          if (d2 > outer * outer) continue;
          const Rgba& c = d2 <= inner * inner ? kViolet : kRing;
          ++covered;
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      std::uint8_t* out = &image.pixels[(std::size_t{py} * size + px) * 4];
      if (covered == 0) continue;  // stays transparent
      out[0] = static_cast<std::uint8_t>(r / covered);
      out[1] = static_cast<std::uint8_t>(g / covered);
      out[2] = static_cast<std::uint8_t>(b / covered);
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
  context.assets = &assets;
  return context;
}

}  // namespace pelmoran::config

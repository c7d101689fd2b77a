#include "config/app_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config/permissions.h"
#include "pelmoran/build_config.h"
#include "ports/app_dirs.h"

namespace pelmoran::config {
namespace {

using ::testing::ElementsAre;

TEST(AppConfig, VersionFormatting) {
  const std::pair<SemVer, std::string> cases[] = {
      {SemVer{1, 0, 0, "rc.1", "abc"}, "1.0.0-rc.1+abc"},
      {SemVer{10, 20, 30, "", "b7"}, "10.20.30+b7"},
  };
  for (const auto& [version, text] : cases) EXPECT_EQ(format_version(version), text);
  // The numbers and the text both come from the project version.
  EXPECT_EQ(format_version(kVersion), build::kVersion);
}

// The identifier names the per-user folders, the single instance, the tray and the credential
// store's service: a player's settings, games and sign-in are found under it. It is one name in
// every layer, and a release that changed it would lose them.
TEST(AppConfig, OneIdentifierNamesWhatThePlayerKeeps) {
  EXPECT_EQ(kIdentifier, "com.pelmoran.launcher");
  EXPECT_EQ(ports::kAppIdentifier, kIdentifier);
  const AssetTable table{};
  const AppContext context = build_app_context(table);
  EXPECT_EQ(context.identifier, kIdentifier);
  EXPECT_EQ(context.assets, &table);
}

// The one window start-up creates, against what it works with: the page it loads is one the
// build embeds, it opens no smaller than it may be made, nothing white shows before the page
// paints, and a frameless window's own title bar may move, maximise and close it.
TEST(AppConfig, TheMainWindowFitsItsPageAndItsGrants) {
  const AppContext context = build_app_context(embedded_assets());
  ASSERT_EQ(context.windows.size(), 1u);
  const WindowConfig& main = context.windows[0];
  EXPECT_TRUE(main.create && main.visible);
  EXPECT_EQ(main.title, context.package.name);
  if (!context.assets->records.empty()) {
    EXPECT_TRUE(context.assets->get("/" + std::string(main.url)).has_value()) << main.url;
  }
  EXPECT_GE(main.width, main.min_width.value_or(0));
  EXPECT_GE(main.height, main.min_height.value_or(0));
  ASSERT_TRUE(main.background_color.has_value());
  EXPECT_EQ(main.background_color->a, 255);
  if (!main.decorations) {
    for (const char* key : {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                            "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close"}) {
      EXPECT_TRUE(is_granted(key, main.label)) << key;
    }
  }
}

TEST(AppConfig, PolicyDirectivesInOrder) {
  std::string text;  // "name src src; name src ..." in order
  for (const auto& directive : kCsp) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (auto source : directive.sources) text.append(" ").append(source);
  }
  EXPECT_EQ(text,
            "default-src 'self'; "
            "img-src 'self' data: blob: https: http:; "
            "media-src 'self' https:; "
            "style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; "
            "connect-src 'self' ipc: pelmoran-app://localhost https: wss: http://127.0.0.1:* "
            "ws://127.0.0.1:* http://localhost:* ws://localhost:*; "
            "frame-src https://player.pelmoran-streams.net https://pelmoran-streams.net" +
                std::string(build::kReleaseBuild ? "" : " http://127.0.0.1:* http://localhost:*") +
                "; form-action 'none'; base-uri 'none'");
  EXPECT_EQ(build_app_context(AssetTable{}).csp.size(), 9u);
}

TEST(AppConfig, PluginSettings) {
  const PluginConfig plugins = build_app_context(AssetTable{}).plugins;
  EXPECT_THAT(plugins.deep_link.desktop_schemes, ElementsAre("pelmoran"));

  const UpdaterConfig& updater = plugins.updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  EXPECT_EQ(updater.endpoints[0],
            std::string(build::kUpdateHost) + "/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}");
  EXPECT_TRUE(updater.endpoints[0].starts_with("https://")) << "the updater refuses plain HTTP";
  EXPECT_EQ(updater.install_mode, "passive");
  EXPECT_EQ(updater.target, "linux");
  EXPECT_EQ(updater.arch, "x86_64");

  // The key is the Base64 of a two-line minisign public-key file.
  ASSERT_EQ(updater.pubkey.size(), 152u);
  std::string file(updater.pubkey.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(file.data()),
                                reinterpret_cast<const unsigned char*>(updater.pubkey.data()),
                                static_cast<int>(updater.pubkey.size()));
  ASSERT_GT(n, 0);
  file.resize(static_cast<std::size_t>(n));
  file.erase(file.find_last_not_of('\0') + 1);  // padding
  EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
  const auto first_break = file.find('\n');
  ASSERT_NE(first_break, std::string::npos);
  const std::string key_line = file.substr(first_break + 1, file.find('\n', first_break + 1) - first_break - 1);
  EXPECT_EQ(key_line.size(), 56u);  // Base64 of "Ed" + 8-byte key id + 32-byte key
  EXPECT_TRUE(key_line.starts_with("RW"));
}

TEST(AppConfig, DefaultIconIsTheLauncherMark) {
  const auto icon = build_app_context(AssetTable{}).default_window_icon;
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->width, 32u);
  ASSERT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->pixels.size(), 32u * 32u * 4u);
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &icon->pixels[(y * icon->width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // The page's simple sunrise: the sun in the middle, the light ridge below it, the dark sky
  // beside it, the light ring, and nothing in the corners.
  EXPECT_EQ(pixel(16, 16), (std::vector<int>{0xE5, 0x73, 0x2E, 255}));
  EXPECT_EQ(pixel(16, 28), (std::vector<int>{0xF1, 0xE9, 0xE2, 255}));
  EXPECT_EQ(pixel(4, 16), (std::vector<int>{0x14, 0x11, 0x0F, 255}));
  EXPECT_EQ(pixel(16, 0)[0], 0xF1);
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 31)[3], 0);

  const RgbaImage large = launcher_mark(128);
  EXPECT_EQ(large.pixels.size(), 128u * 128u * 4u);
  EXPECT_EQ(large.pixels[(64 * 128 + 64) * 4 + 3], 255);
}

}  // namespace
}  // namespace pelmoran::config

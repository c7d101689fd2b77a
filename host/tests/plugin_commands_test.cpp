// The plugin commands that need no window (the window ones run in tests/e2e/bridge.sh).
#include "host/plugin_commands.h"

#include <gtest/gtest.h>

#include "shell/tests/recording_responder.h"

namespace pelmoran::host {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(PluginCommands, SplitsKeys) {
  EXPECT_EQ(split_plugin_key("plugin:window|minimize"), std::make_pair(std::string_view("window"), std::string_view("minimize")));
  EXPECT_EQ(split_plugin_key("plugin:deep-link|get_current"),
            std::make_pair(std::string_view("deep-link"), std::string_view("get_current")));
  EXPECT_EQ(split_plugin_key("plugin:window"), std::make_pair(std::string_view(), std::string_view()));
}

TEST(PluginCommands, OpenerRefusesBeforeAnythingStarts) {
  struct Case {
    json args;
    std::string rejection;
  };
  const Case cases[] = {
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {{{"url", "https://example.test/"}, {"with", "firefox"}},
       "open_url cannot choose the program that opens an address"},
      {{{"url", 5}}, "open_url needs a `url` text"},
      {json::object(), "open_url needs a `url` text"},
      {nullptr, "open_url needs a `url` text"},
  };
  for (const auto& c : cases) {
    const auto result = opener_command("open_url", c.args);
    EXPECT_FALSE(result.ok) << c.args;
    EXPECT_EQ(result.value, ordered_json(c.rejection)) << c.args;
  }
  EXPECT_EQ(opener_command("reveal_item_in_dir", json::object()).value,
            ordered_json("plugin:opener|reveal_item_in_dir is not available on this platform"));
}

TEST(PluginCommands, ApplicationInformation) {
  EXPECT_EQ(app_command("version").value, ordered_json("0.3.2"));
  EXPECT_EQ(app_command("name").value, ordered_json("Pelmoran"));
  EXPECT_EQ(app_command("identifier").value, ordered_json("com.pelmoran.launcher"));
  EXPECT_FALSE(app_command("register_listener").ok);
}

// The page gets the link the launcher was started with, as the plugin wrote it, or null.
TEST(PluginCommands, CurrentDeepLink) {
  struct Case {
    std::vector<std::string> args;
    ordered_json answer;
  };
  const Case cases[] = {
      {{"/p", "PELMORAN://signin?code=a"}, "pelmoran://signin?code=a"},
      {{"/p"}, nullptr},
      {{"/p", "--minimized", "pelmoran://signin?code=a"}, nullptr},
      {{"/p", "https://example.test/"}, nullptr},
  };
  for (const auto& c : cases) {
    DeepLinks links({"pelmoran"});
    links.init(c.args);
    auto keep = std::make_shared<shell::testing::RecordingResponder>();
    run_plugin_command("plugin:deep-link|get_current", json::object(), PluginCaller{}, PluginState{&links}, keep);
    ASSERT_EQ(keep->count(), 1u);
    EXPECT_EQ(keep->first(), std::make_pair(true, c.answer)) << c.args.back();
  }

  EXPECT_EQ(deep_link_command("get_current", nullptr).value, ordered_json("the deep-link plugin is not set up"));
  const DeepLinks links({"pelmoran"});
  EXPECT_EQ(deep_link_command("register", &links).value,
            ordered_json("plugin:deep-link|register is not available on this platform"));
}

TEST(PluginCommands, EveryKeyIsAnsweredOnce) {
  for (const char* key : {"plugin:updater|check", "plugin:menu|new", "plugin:tray|set_icon", "plugin:path|join",
                          "plugin:deep-link|get_current", "plugin:app|register_listener"}) {
    auto keep = std::make_shared<shell::testing::RecordingResponder>();
    run_plugin_command(key, json::object(), PluginCaller{}, PluginState{}, keep);
    ASSERT_EQ(keep->count(), 1u) << key;
    const auto [ok, value] = keep->first();
    EXPECT_FALSE(ok) << key;
    // A text, or the updater's own {message, detail}.
    EXPECT_TRUE(value.is_string() || (value.is_object() && value.contains("message"))) << key << " " << value;
  }
}

}  // namespace
}  // namespace pelmoran::host

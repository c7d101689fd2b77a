// The plugin commands that need no window (the window ones run in tests/e2e/bridge.sh).
#include "host/plugin_commands.h"

#include <gtest/gtest.h>

#include "pelmoran/build_config.h"
#include "shell/tests/recording_responder.h"

namespace pelmoran::host {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The one answer of `key` called without a window.
std::pair<bool, ordered_json> answer_of(std::string_view key, shell::CommandArgs::Payload args = json::object(),
                                        const PluginState& state = {}) {
  // Runs the command with a default PluginCaller, so no window is reachable, and with a
  // RecordingResponder that this function keeps a reference to. That way what was answered can
  // still be read after run_plugin_command returns. Every command must answer exactly once, and
  // the first answer comes back as its success flag and JSON value.
  auto keep = std::make_shared<shell::testing::RecordingResponder>();
  run_plugin_command(key, std::move(args), PluginCaller{}, state, keep);
  EXPECT_EQ(keep->count(), 1u) << key;
  return keep->first();
}

// The part after "plugin:" is split at '|' into plugin and command. A key with no '|' gives two
// empty views rather than a partial split.
TEST(PluginCommands, SplitsKeys) {
  EXPECT_EQ(split_plugin_key("plugin:window|minimize"),
            std::make_pair(std::string_view("window"), std::string_view("minimize")));
  EXPECT_EQ(split_plugin_key("plugin:deep-link|get_current"),
            std::make_pair(std::string_view("deep-link"), std::string_view("get_current")));
  EXPECT_EQ(split_plugin_key("plugin:window"), std::make_pair(std::string_view(), std::string_view()));
}

// Each refusal is an unsuccessful answer carrying the exact text. The file and javascript schemes
// are refused, as is a `with` program choice. A url that is not text, a missing url and a null
// payload all give the same text.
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
  // The JSON arguments are streamed into the failure message, so a failing case shows which
  // payload it was.
  for (const auto& c : cases) {
    EXPECT_EQ(answer_of("plugin:opener|open_url", c.args), std::make_pair(false, ordered_json(c.rejection))) << c.args;
  }
  // A command the platform lacks still answers, with an error naming its key.
  EXPECT_EQ(answer_of("plugin:opener|reveal_item_in_dir").second,
            ordered_json("plugin:opener|reveal_item_in_dir is not available on this platform"));
}

// The window's commands read their arguments before they touch a window.
TEST(PluginCommands, MonitorFromPointNeedsTwoNumbers) {
  // Each payload lacks a numeric `x` or `y` in its own way: missing y, x as text, y null, an
  // array, or raw bytes instead of JSON. All of them give the same rejection.
  const shell::CommandArgs::Payload refused[] = {
      json::object(),      json{{"x", 1}},         json{{"x", "1"}, {"y", 2}}, json{{"x", 1.5}, {"y", nullptr}},
      json::array({1, 2}), shell::RawBytes{"\x01"}};
  for (const auto& payload : refused) {
    EXPECT_EQ(answer_of("plugin:window|monitor_from_point", payload),
              std::make_pair(false, ordered_json("monitor_from_point needs numbers `x` and `y`")));
  }
}

TEST(PluginCommands, ApplicationInformation) {
  // The version is compared against the build configuration rather than a fixed text.
  EXPECT_EQ(answer_of("plugin:app|version").second, ordered_json(std::string(build::kVersion)));
  EXPECT_EQ(answer_of("plugin:app|name").second, ordered_json("Pelmoran"));
  EXPECT_EQ(answer_of("plugin:app|identifier").second, ordered_json("com.pelmoran.launcher"));
  // Only the failure flag is checked here, not its text.
  EXPECT_FALSE(answer_of("plugin:app|register_listener").first);
}

// The page gets the link the launcher was started with, as the plugin wrote it, or null.
TEST(PluginCommands, CurrentDeepLink) {
  struct Case {
    std::vector<std::string> args;
    ordered_json answer;
  };
  // Only a link given as the single argument after the program path counts. The scheme's case is
  // folded, as in "PELMORAN" to "pelmoran". A flag before the link, or a scheme not in the list,
  // gives null.
  const Case cases[] = {
      {{"/p", "PELMORAN://signin?code=a"}, "pelmoran://signin?code=a"},
      {{"/p"}, nullptr},
      {{"/p", "--minimized", "pelmoran://signin?code=a"}, nullptr},
      {{"/p", "https://example.test/"}, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh DeepLinks per case that accepts only the "pelmoran" scheme, initialised from that
    // case's command line.
    DeepLinks links({"pelmoran"});
    links.init(c.args);
    EXPECT_EQ(answer_of("plugin:deep-link|get_current", json::object(), PluginState{&links}),
              std::make_pair(true, c.answer))
        << c.args.back();
  }

  // With the default PluginState there is no DeepLinks, and get_current fails with this text
  // instead of answering null.
  EXPECT_EQ(answer_of("plugin:deep-link|get_current").second, ordered_json("the deep-link plugin is not set up"));
  const DeepLinks links({"pelmoran"});
  EXPECT_EQ(answer_of("plugin:deep-link|register", json::object(), PluginState{&links}).second,
            ordered_json("plugin:deep-link|register is not available on this platform"));
}

TEST(PluginCommands, EveryKeyIsAnsweredOnce) {
  // Commands of plugins or operations without a handler here; each must still answer once,
  // unsuccessfully.
  for (const char* key : {"plugin:updater|check", "plugin:menu|new", "plugin:tray|set_icon", "plugin:path|join",
                          "plugin:deep-link|get_current", "plugin:app|register_listener"}) {
    const auto [ok, value] = answer_of(key);
    EXPECT_FALSE(ok) << key;
    // A text, or the updater's own {message, detail}.
    EXPECT_TRUE(value.is_string() || (value.is_object() && value.contains("message"))) << key << " " << value;
  }
}

}  // namespace
}  // namespace pelmoran::host

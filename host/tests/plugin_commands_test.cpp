// The plugin commands that need no window (the window ones run in tests/e2e/bridge.sh).
#include "host/plugin_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "updater/updater.h"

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

// A responder that keeps its answers, from any thread.
class Keep : public shell::Responder {
 public:
  void resolve(json value) override { add(true, std::move(value)); }
  void reject(json error) override { add(false, std::move(error)); }
  // The first answer, once there is one.
  std::pair<bool, json> wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !answers.empty(); });
    return answers.front();
  }
  std::vector<std::pair<bool, json>> answers;

 private:
  void add(bool ok, json value) {
    std::lock_guard lock(mutex_);
    answers.push_back({ok, std::move(value)});
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST(PluginCommands, EveryKeyIsAnsweredOnce) {
  for (const char* key : {"plugin:updater|check", "plugin:menu|new", "plugin:tray|set_icon", "plugin:path|join",
                          "plugin:deep-link|get_current", "plugin:app|register_listener"}) {
    auto keep = std::make_shared<Keep>();
    run_plugin_command(key, json::object(), PluginCaller{}, keep);
    ASSERT_EQ(keep->answers.size(), 1u) << key;
    EXPECT_FALSE(keep->answers[0].first) << key;
    EXPECT_TRUE(keep->answers[0].second.is_string()) << key;
  }
}

// The updater's commands run on their own thread and answer once, with a text on failure. (The
// updater itself is tested against a TLS server in updater/tests.)
TEST(PluginCommands, UpdaterCommandsAnswerOnceWithATextOnFailure) {
  {
    auto keep = std::make_shared<Keep>();
    run_plugin_command("plugin:updater|check", json::object(), PluginCaller{}, keep);
    EXPECT_EQ(keep->wait(), std::make_pair(false, json("the launcher updater is not set up")));
  }
  updater::UpdaterOptions options;
  options.endpoints = {"https://127.0.0.1:1/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}"};
  options.pubkey = std::string(config::plugin_config().updater.pubkey);
  options.current_version = "0.3.2";
  options.https.connect_timeout = std::chrono::milliseconds(2000);
  set_updater(std::make_shared<updater::Updater>(options), nullptr);

  struct Case {
    const char* key;
    json args;
    std::string rejection;  // its beginning
  };
  const Case cases[] = {
      {"plugin:updater|check", {{"timeout", 5000}}, "checking for updates failed: "},
      {"plugin:updater|check", {{"timeout", "soon"}},
       "plugin:updater|check needs `timeout` as a positive number of milliseconds"},
      {"plugin:updater|download", {{"rid", 7}}, "no update with id 7 was offered"},
      {"plugin:updater|install", {{"rid", 7}}, "no update with id 7 was offered"},
      {"plugin:updater|download_and_install", {{"rid", 7}}, "no update with id 7 was offered"},
      {"plugin:updater|download", json::object(), "plugin:updater|download needs the update's `rid` number"},
      {"plugin:updater|install", {{"rid", -1}}, "plugin:updater|install needs the update's `rid` number"},
      {"plugin:updater|install", nullptr, "plugin:updater|install needs the update's `rid` number"},
      {"plugin:updater|relaunch", json::object(), "plugin:updater|relaunch is not available on this platform"},
  };
  for (const auto& c : cases) {
    auto keep = std::make_shared<Keep>();
    run_plugin_command(c.key, c.args, PluginCaller{}, keep);
    const auto [ok, value] = keep->wait();
    EXPECT_FALSE(ok) << c.key;
    ASSERT_TRUE(value.is_string()) << c.key;
    EXPECT_EQ(value.get<std::string>().substr(0, c.rejection.size()), c.rejection) << c.key << " " << c.args;
  }
  set_updater(nullptr, nullptr);
}

}  // namespace
}  // namespace pelmoran::host

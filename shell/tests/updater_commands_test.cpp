#include "shell/commands/updater_commands.h"

#include <gtest/gtest.h>

#include "shell/tests/recording_responder.h"
#include "updater/updater.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;

using Keep = testing::RecordingResponder;
using nlohmann::ordered_json;

// The updater's commands run on their own thread and answer once, with a text on failure. (The
// updater itself is tested against a TLS server in updater/tests.)
TEST(UpdaterCommands, AnswerOnceWithATextOnFailure) {
  {
    auto keep = std::make_shared<Keep>();
    updater_command("check", json::object(), "", keep);
    EXPECT_EQ(keep->first(), std::make_pair(false, ordered_json("the launcher updater is not set up")));
  }
  updater::UpdaterOptions options;
  options.endpoints = {"https://127.0.0.1:1/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}"};
  options.pubkey = std::string(config::plugin_config().updater.pubkey);
  options.current_version = "0.3.2";
  options.http.connect_timeout = std::chrono::milliseconds(2000);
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
    updater_command(std::string_view(c.key).substr(std::string_view("plugin:updater|").size()), c.args, "", keep);
    const auto [ok, value] = keep->first();
    EXPECT_FALSE(ok) << c.key;
    ASSERT_TRUE(value.is_string()) << c.key;
    EXPECT_EQ(value.get<std::string>().substr(0, c.rejection.size()), c.rejection) << c.key << " " << c.args;
  }
  set_updater(nullptr, nullptr);
}

}  // namespace
}  // namespace pelmoran::shell

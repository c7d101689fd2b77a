#include "shell/commands/updater_commands.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <thread>

#include "pelmoran/build_config.h"
#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/startup.h"
#include "shell/tests/recording_responder.h"
#include "updater/updater.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;

using Keep = testing::RecordingResponder;
using nlohmann::ordered_json;

// Through the dispatcher, as the bridge hands them over once granted.
std::pair<bool, ordered_json> call(std::string_view key, const json& args) {
  static Dispatcher dispatcher({}, [] { return managed_app_state_if_any(); });
  auto keep = std::make_shared<Keep>();
  EXPECT_TRUE(dispatcher.invoke(Invocation{std::string(key), args, "", keep})) << key;
  EXPECT_TRUE(keep->wait_answer()) << key;
  EXPECT_EQ(keep->count(), 1u) << key;
  return keep->first();
}

// The updater's commands run on the dispatcher's pool and answer once. The updater's own failures
// carry the player's text and the technical detail apart; a call the page got wrong is answered
// with a text. (The updater itself is tested against a TLS server in updater/tests.)
TEST(UpdaterCommands, AnswerOnceWithThePlayersTextAndTheDetail) {
  EXPECT_EQ(call("plugin:updater|check", json::object()),
            std::make_pair(false, ordered_json(json{{"message", "обновления в этой сборке не настроены"},
                                                    {"detail", "the launcher updater is not set up"}})));
  updater::UpdaterOptions options;
  options.endpoints = [] {
    return std::vector<std::string>{"https://127.0.0.1:1/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}"};
  };
  options.pubkey = std::string(config::plugin_config().updater.pubkey);
  options.current_version = "0.3.2";
  options.http.connect_timeout = std::chrono::milliseconds(2000);
  set_updater(std::make_shared<updater::Updater>(options), nullptr);

  struct Case {
    const char* key;
    json args;
    std::string message;    // empty: rejected with a text
    std::string beginning;  // of the detail, or of the text
  };
  const Case cases[] = {
      {"plugin:updater|check",
       {{"timeout", 5000}},
       "нет соединения с сервером обновлений",
       "checking for updates failed: "},
      {"plugin:updater|download",
       {{"rid", 7}},
       "обновление не найдено, проверьте ещё раз",
       "no update with id 7 was offered"},
      {"plugin:updater|install",
       {{"rid", 7}},
       "обновление не найдено, проверьте ещё раз",
       "no update with id 7 was offered"},
      {"plugin:updater|download_and_install",
       {{"rid", 7}},
       "обновление не найдено, проверьте ещё раз",
       "no update with id 7 was offered"},
      {"plugin:updater|check",
       {{"timeout", "soon"}},
       "",
       "invalid args `timeout` for command `plugin:updater|check`: expected a positive number of milliseconds"},
      {"plugin:updater|download", json::object(), "",
       "invalid args `rid` for command `plugin:updater|download`: command plugin:updater|download missing required "
       "key rid"},
      {"plugin:updater|install",
       {{"rid", -1}},
       "",
       "invalid args `rid` for command `plugin:updater|install`: expected the update's id, a whole number from check"},
      {"plugin:updater|install", nullptr, "", "invalid args `rid` for command `plugin:updater|install`: "},
  };
  for (const auto& c : cases) {
    const auto [ok, value] = call(c.key, c.args);
    EXPECT_FALSE(ok) << c.key;
    std::string text;
    if (c.message.empty()) {
      ASSERT_TRUE(value.is_string()) << c.key << " " << value;
      text = value.get<std::string>();
    } else {
      ASSERT_TRUE(value.is_object() && value.size() == 2) << c.key << " " << value;
      EXPECT_EQ(value.value("message", ""), c.message) << c.key;
      text = value.value("detail", "");
    }
    EXPECT_TRUE(text.starts_with(c.beginning)) << c.key << " " << c.args << ": " << text;
  }
  set_updater(nullptr, nullptr);
}

// A development build asks the local platform at the api_url setting of the moment, over plain
// http since that platform is on this machine; an api_url elsewhere is not asked over plain http.
TEST(UpdaterCommands, DevelopmentBuildAsksTheLocalPlatformAtItsApiUrl) {
  if constexpr (build::kReleaseBuild) GTEST_SKIP() << "a release asks only its configured endpoints";
  httplib::Server platform;
  int asked = 0;
  platform.Get("/v1/launcher/update/linux-x86_64/0.3.2", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.status = 204;
  });
  const int port = platform.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { platform.listen_after_bind(); });

  manage_app_state(std::make_shared<AppState>());
  auto state = managed_app_state_if_any();
  ASSERT_TRUE(state);
  const auto saved = state->settings.copy();
  auto set_api_url = [&](std::string url) { state->settings.with([&](Settings& s) { s.api_url = std::move(url); }); };
  set_updater(build_updater(config::plugin_config().updater, config::SemVer{0, 3, 2, {}, {}}, "/nonexistent"), nullptr);

  set_api_url("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(call("plugin:updater|check", {{"timeout", 10000}}), std::make_pair(true, ordered_json(nullptr)));
  EXPECT_EQ(asked, 1);

  set_api_url("http://updates.test:" + std::to_string(port));
  const auto [ok, value] = call("plugin:updater|check", {{"timeout", 10000}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(value.value("message", ""), "адрес сервера обновлений не защищён") << value;
  EXPECT_EQ(asked, 1);

  set_updater(nullptr, nullptr);
  state->settings.replace(saved);
  platform.stop();
  serving.join();
}

}  // namespace
}  // namespace pelmoran::shell

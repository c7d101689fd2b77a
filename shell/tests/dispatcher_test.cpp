/*
 * Exercises the dispatcher end to end through a recording responder. It covers argument decoding
 * and its error texts, which names the dispatcher takes, the answers of the shell's own command
 * bodies, missing state, throwing bodies, and how runtime commands run beside inline ones. Tests
 * swap single bodies with command_table_with while each entry keeps its name and where it runs,
 * and the fixture lends a fresh AppState through the lookup function. The last test puts a script
 * named xdg-open first on PATH to show that folder openers that never return do not occupy the
 * runtime's threads.
 */
#include "shell/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/http_client.h"
#include "core/tests/fixture_support.h"
#include "pelmoran/build_config.h"
#include "ports/secret_store.h"
#include "sdk_runtime/tests/release_support.h"
#include "shell/tests/command_table_support.h"
#include "shell/tests/recording_responder.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

using Recorder = testing::RecordingResponder;
using testing::command_table_with;

// Keeps secrets in memory.
class MemoryStore : public ports::SecretStore {
 public:
  // An absent key is a success holding an empty optional, not an error.
  Result<std::optional<std::string>> lookup(const ports::SecretEntry& entry) override {
    auto found = values.find(entry.key);
    if (found == values.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  Result<void> store(const ports::SecretEntry& entry, std::string_view value) override {
    values[entry.key] = std::string(value);
    return {};
  }
  Result<void> remove(const ports::SecretEntry& entry) override {
    values.erase(entry.key);
    return {};
  }
  // Public, so tests can check that no secret was stored.
  std::map<std::string, std::string> values;
};

class DispatcherTest : public testing::XdgTestEnv {
 protected:
  void SetUp() override {
    XdgTestEnv::SetUp();
    // With tray set, app_info reports "tray":true, which the expected text in
    // AnswersOfTheShellsOwnBodies requires.
    state->tray = true;
  }

  // Invokes and returns the recorder; `handled` receives what invoke said.
  std::shared_ptr<Recorder> call(Dispatcher& d, std::string command, CommandArgs::Payload payload,
                                 bool* handled = nullptr, std::string window = "main") {
    // The recorder is shared with the dispatcher, which may answer later from another thread; the
    // caller waits on it when needed.
    auto recorder = std::make_shared<Recorder>();
    // invoke returns false when it does not take the command, and in that case the recorder gets
    // no answer.
    const bool h = d.invoke(Invocation{std::move(command), std::move(payload), std::move(window), recorder});
    if (handled) *handled = h;
    return recorder;
  }

  // Calls and waits for the single answer.
  std::pair<bool, ordered_json> answer(Dispatcher& d, std::string command, CommandArgs::Payload payload) {
    bool handled = false;
    auto recorder = call(d, std::move(command), std::move(payload), &handled);
    EXPECT_TRUE(handled);
    // Waits for the answer and then requires exactly one, so a body that answered twice fails
    // here.
    EXPECT_TRUE(recorder->wait_answer());
    EXPECT_EQ(recorder->count(), 1u);
    return recorder->first();
  }

  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  // The lookup reads the fixture's state on each call, so settings changed in a test are seen by
  // the dispatcher.
  StateLookup lookup = [this] { return state; };
};

struct DecodeCase {
  const char* name;
  std::string command;
  CommandArgs::Payload payload;
  std::string rejection;
};

TEST_F(DispatcherTest, ArgumentErrorsAnswerWithTheirText) {
  bool body_ran = false;
  MemoryStore secrets;
  const CommandBody stop_game = [&](CommandCall& c) {
    return inputs(c.state(), c.args().text("slug")).then([&](AppState&, const std::string&) {
      body_ran = true;
      return CommandResult::success(nullptr);
    });
  };
  Dispatcher d(CommandServices{.secrets = &secrets}, lookup, command_table_with({{"stop_game", stop_game}}));

  // Each rejection reads "invalid args `key` for command `name`: reason". An array payload reads
  // as if every key were missing. Keys are decoded in the order the body asks for them, so the
  // first failure wins: details fails on its type before the missing status is checked.
  const DecodeCase cases[] = {
      {"missing key", "cancel_install", json::object(),
       "invalid args `slug` for command `cancel_install`: command cancel_install missing required key slug"},
      {"integer for text", "cancel_install", json{{"slug", 5}},
       "invalid args `slug` for command `cancel_install`: invalid type: integer `5`, expected a string"},
      {"payload not an object", "cancel_install", json::array({"demo"}),
       "invalid args `slug` for command `cancel_install`: command cancel_install missing required key slug"},
      {"bytes payload", "cancel_install", RawBytes{"\x01\x02"},
       "invalid args `slug` for command `cancel_install`: command cancel_install expected a value for key slug "
       "but the IPC call used a bytes payload"},
      {"second key missing", "discord_activity", json{{"details", "x"}},
       "invalid args `status` for command `discord_activity`: command discord_activity missing required key status"},
      {"first failure wins", "discord_activity", json{{"details", 7}},
       "invalid args `details` for command `discord_activity`: invalid type: integer `7`, expected a string"},
      {"key before value", "secret_set", json{{"value", "v"}},
       "invalid args `key` for command `secret_set`: command secret_set missing required key key"},
      {"null for text", "secret_get", json{{"key", nullptr}},
       "invalid args `key` for command `secret_get`: invalid type: null, expected a string"},
      {"record reader message", "save_settings", json{{"settings", {{"effects", true}, {"starfield", false}}}},
       "invalid args `settings` for command `save_settings`: duplicate field `effects`"},
      {"record of wrong type", "save_settings", json{{"settings", "x"}},
       "invalid args `settings` for command `save_settings`: invalid type: string \"x\", expected struct Settings"},
      {"text in a body of the table", "stop_game", json{{"slug", false}},
       "invalid args `slug` for command `stop_game`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ok, value] = answer(d, c.command, c.payload);
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, ordered_json(c.rejection));
  }
  // Decoding fails before any body runs, so no body ran, no secret was stored and no settings file
  // was written.
  EXPECT_FALSE(body_ran);
  EXPECT_TRUE(secrets.values.empty());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(DispatcherTest, OptionalTextNullCardAndExtraKeys) {
  const CommandBody install_game = [](CommandCall& c) {
    // manifest takes any JSON value, publicKey may be absent or null, and verify must be a
    // boolean.
    return inputs(c.state(), c.args().any("manifest"), c.args().optional_text("publicKey"), c.args().boolean("verify"))
        .then([](AppState&, const json&, const std::optional<std::string>& key, bool verify) {
          const ordered_json sent_key = key ? ordered_json(*key) : ordered_json(nullptr);
          return CommandResult::success({{"key", sent_key}, {"verify", verify}});
        });
  };
  json seen_card = "unset";
  const CommandBody popup = [&seen_card](CommandCall& c) {
    return inputs(c.args().any("card")).then([&seen_card](json card) {
      seen_card = std::move(card);
      return CommandResult::success(nullptr);
    });
  };
  Dispatcher d({}, lookup, command_table_with({{"install_game", install_game}, {"popup", popup}}));

  const ordered_json no_key = {{"key", nullptr}, {"verify", true}};
  // An absent publicKey and a null one both reach the body as an empty optional.
  EXPECT_EQ(answer(d, "install_game", json{{"manifest", json::object()}, {"verify", true}}),
            std::make_pair(true, no_key));
  EXPECT_EQ(answer(d, "install_game", json{{"manifest", json::object()}, {"publicKey", nullptr}, {"verify", true}}),
            std::make_pair(true, no_key));
  // Keys the body does not ask for, like x, are ignored, and manifest accepts a number.
  EXPECT_EQ(answer(d, "install_game", json{{"manifest", 1}, {"publicKey", "k"}, {"verify", false}, {"x", 1}}),
            std::make_pair(true, ordered_json{{"key", "k"}, {"verify", false}}));
  EXPECT_EQ(answer(d, "install_game", json{{"manifest", json::object()}, {"publicKey", 5}, {"verify", true}}),
            std::make_pair(false, ordered_json("invalid args `publicKey` for command `install_game`: invalid type: "
                                               "integer `5`, expected a string")));
  EXPECT_EQ(answer(d, "install_game", json{{"manifest", json::object()}}),
            std::make_pair(false, ordered_json("invalid args `verify` for command `install_game`: command "
                                               "install_game missing required key verify")));
  // A bytes payload fails at the first key asked for, manifest, although verify would also be
  // missing.
  EXPECT_EQ(answer(d, "install_game", RawBytes{"{}"}),
            std::make_pair(false, ordered_json("invalid args `manifest` for command `install_game`: command "
                                               "install_game expected a value for key manifest but the IPC call "
                                               "used a bytes payload")));

  // A null card is passed to the body as JSON null, not rejected as missing.
  EXPECT_EQ(answer(d, "popup", json{{"card", nullptr}}), std::make_pair(true, ordered_json(nullptr)));
  EXPECT_TRUE(seen_card.is_null());
  EXPECT_EQ(answer(d, "popup", json{{"card", {{"kind", "friend"}}}, {"other", true}}).first, true);
  EXPECT_EQ(seen_card, (json{{"kind", "friend"}}));

  // Extra keys are ignored by the shell's own commands too; the flag of that install is raised.
  auto slot = state->installs.claim("demo");
  EXPECT_EQ(answer(d, "cancel_install", json{{"slug", "demo"}, {"verify", 1}}),
            std::make_pair(true, ordered_json(nullptr)));
  EXPECT_TRUE(slot->cancel_flag()->load());
}

TEST_F(DispatcherTest, OnlyTheTableNamesAreHandled) {
  Dispatcher d({}, lookup);
  for (const CommandSpec& spec : command_table()) {
    const std::string_view name = spec.name;
    bool handled = false;
    // Even an empty bytes payload gets exactly one answer from every table name, whatever the body
    // makes of it.
    auto recorder = call(d, std::string(name), RawBytes{}, &handled);
    EXPECT_TRUE(handled) << name;
    EXPECT_TRUE(recorder->wait_answer()) << name;
    EXPECT_EQ(recorder->count(), 1u) << name;
  }
  for (const char* name :
       {"Popup", "popups", "popup ", "", "app_infO", "system_login_codes", "secret", "plugin:window|minimize"}) {
    bool handled = true;
    auto recorder = call(d, name, json::object(), &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(recorder->count(), 0u) << name;
  }
  // The not-found text embeds the name as given, so the trailing space shows up as two spaces.
  EXPECT_EQ(command_not_found_text("popup "), "Command popup  not found");
}

TEST_F(DispatcherTest, AnswersOfTheShellsOwnBodies) {
  Dispatcher d({}, lookup);
  auto info = answer(d, "app_info", json(nullptr));
  EXPECT_TRUE(info.first);
  // Compared as dumped text, so key order matters as well as the values; os and arch are fixed, so
  // the test expects a Linux x86_64 build.
  EXPECT_EQ(info.second.dump(),
            R"({"version":")" + std::string(build::kVersion) +
                R"(","os":"linux","arch":"x86_64","pinned_key":true,"platform":"linux-x64","tray":true})");
  EXPECT_EQ(answer(d, "system_login_code", json(nullptr)), std::make_pair(true, ordered_json(nullptr)));
  EXPECT_EQ(answer(d, "installed_games", json::object()), std::make_pair(true, ordered_json::array()));
  auto id = answer(d, "device_id", json::object());
  EXPECT_TRUE(id.first);
  // The device id is checked only by its length of 36 characters.
  EXPECT_EQ(id.second.get<std::string>().size(), 36u);

  // Stopping a game that is not running answers with an error object that carries kind and
  // message.
  EXPECT_EQ(answer(d, "stop_game", json{{"slug", "demo"}}),
            std::make_pair(false, ordered_json{{"kind", "other"}, {"message", "Игра не запущена"}}));

  // A command whose service the host did not lend answers plainly instead of pretending.
  EXPECT_EQ(answer(d, "popup", json{{"card", nullptr}}),
            std::make_pair(false, ordered_json("popup is not available in this build")));
  // Both refusals come from the empty CommandServices this dispatcher was built with, which lends
  // neither a popup nor a secret store.
  EXPECT_EQ(answer(d, "secret_get", json{{"key", "k"}}),
            std::make_pair(false, ordered_json("secret_get is not available in this build")));
}

TEST_F(DispatcherTest, MissingStateNamesStateAndCommand) {
  // The lookup hands out a null state, so every command that needs AppState must refuse, and the
  // text names both the state and the command.
  Dispatcher d({}, [] { return std::shared_ptr<AppState>(); });
  for (const char* command : {"app_info", "cancel_install"}) {
    auto [ok, value] = answer(d, command, json{{"slug", "demo"}});
    EXPECT_FALSE(ok);
    const auto text = value.get<std::string>();
    EXPECT_NE(text.find("AppState"), std::string::npos) << text;
    EXPECT_NE(text.find(command), std::string::npos) << text;
  }
}

TEST_F(DispatcherTest, ThrowingBodiesAreAnsweredOnce) {
  Dispatcher d(
      {}, lookup,
      command_table_with({
          {"stop_game", [](CommandCall&) -> CommandResult { throw std::runtime_error("boom"); }},
          {"open_game_dir", [](CommandCall&) -> CommandResult { throw 42; }},
          {"install_game", [](CommandCall&) -> CommandResult { throw std::logic_error("bad manifest state"); }},
          // A body that took its answer for later and then threw: the throw's answer is the one.
          {"uninstall_game",
           [](CommandCall& call) -> CommandResult {
             const auto later = call.answer_later();
             throw std::runtime_error("late");
           }},
      }));
  // A std::exception's text follows "<name> failed: ", while a thrown non-exception such as the
  // int 42 leaves only "<name> failed".
  EXPECT_EQ(answer(d, "stop_game", json::object()), std::make_pair(false, ordered_json("stop_game failed: boom")));
  EXPECT_EQ(answer(d, "open_game_dir", json::object()), std::make_pair(false, ordered_json("open_game_dir failed")));
  EXPECT_EQ(answer(d, "install_game", json::object()),
            std::make_pair(false, ordered_json("install_game failed: bad manifest state")));
  // answer() checks for exactly one answer, so the later handle taken before the throw must not
  // answer a second time.
  EXPECT_EQ(answer(d, "uninstall_game", json::object()),
            std::make_pair(false, ordered_json("uninstall_game failed: late")));
}

TEST_F(DispatcherTest, AsyncCommandsDoNotHoldUpOthers) {
  // The whole test is bounded at 15 seconds, so a dispatcher that deadlocks fails instead of
  // hanging.
  core::testing::run_with_deadline(std::chrono::seconds(15), [&] {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto test_thread = std::this_thread::get_id();
    // Stays true only if install_game runs off the test thread and popup runs on it; each body
    // clears it when it finds itself on the wrong thread.
    std::atomic<bool> ran_elsewhere{true};
    const CommandBody install_game = [&](CommandCall& c) {
      if (std::this_thread::get_id() == test_thread) ran_elsewhere = false;
      auto slug = c.args().text("slug");
      // Bounded, so a test that ends early never leaves the pool unjoinable, and a dispatcher that
      // queues the other install behind this one fails below instead of waiting forever.
      if (*slug == "slow") released.wait_for(std::chrono::seconds(5));
      return CommandResult::success(*slug);
    };
    const CommandBody inline_popup = [&](CommandCall&) {
      if (std::this_thread::get_id() != test_thread) ran_elsewhere = false;
      return CommandResult::success(nullptr);
    };
    Dispatcher d({}, lookup, command_table_with({{"install_game", install_game}, {"popup", inline_popup}}));

    bool handled = false;
    auto slow = call(d, "install_game", json{{"slug", "slow"}}, &handled);
    EXPECT_TRUE(handled);
    // Inline commands are answered before invoke returns, while the install still runs.
    auto settings = call(d, "get_settings", json(nullptr));
    // Read without waiting: these counts are already 1 only because the inline commands answered
    // inside invoke.
    EXPECT_EQ(settings->count(), 1u);
    EXPECT_TRUE(settings->ok());
    auto popup = call(d, "popup", json{{"card", nullptr}});
    EXPECT_EQ(popup->count(), 1u);
    // A second install of another game answers on its own.
    auto other = call(d, "install_game", json{{"slug", "other"}});
    // This answer arrives while slow still blocks, so runtime commands run side by side rather
    // than in a queue.
    ASSERT_TRUE(other->wait_answer());
    EXPECT_EQ(other->value(), ordered_json("other"));
    // slow is still unanswered, since release has not been set.
    EXPECT_EQ(slow->count(), 0u);

    // Releasing lets the slow body finish well within its five-second bound.
    release.set_value();
    ASSERT_TRUE(slow->wait_answer());
    EXPECT_EQ(slow->value(), ordered_json("slow"));
    EXPECT_EQ(slow->count(), 1u);
    EXPECT_TRUE(ran_elsewhere);
  });
}

// Folder openers that hang (a handler that never answers) fill no thread of the pool: with as
// many of them as the pool has threads, and a second click on one game, a runtime sync is answered
// before any of the openers has said anything; then each open gets its opener's verdict, once, and
// the second click started no opener of its own.
TEST_F(DispatcherTest, HungFolderOpenersLeaveThePoolFree) {
  const std::filesystem::path library = root_ / "library";
  const std::filesystem::path bin = root_ / "bin";
  const std::filesystem::path held = root_ / "held";
  const std::filesystem::path release = root_ / "release";
  // The script appends its process id to held, then polls every 0.05 s for the release file and
  // gives up after 1200 rounds, about 60 seconds.
  write_file(bin / "xdg-open", "#!/bin/sh\necho $$ >> '" + held.string() +
                                   "'\n"
                                   "i=0; while [ ! -e '" +
                                   release.string() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // Puts bin first on PATH for the test's duration and restores the old value on scope exit. saved
  // is initialised before the constructor body runs, so it holds the old PATH when setenv changes
  // it.
  struct PathFirst {
    explicit PathFirst(const std::filesystem::path& dir) { ::setenv("PATH", (dir.string() + ":" + saved).c_str(), 1); }
    ~PathFirst() { ::setenv("PATH", saved.c_str(), 1); }
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  } path_first(bin);
  sdk_runtime::testing::ReleaseServer server;
  // The release server answers the descriptor with status 404, and the test expects
  // sync_sdk_runtime to answer that as success with null.
  server.set_descriptor(404, "none");
  state->client = std::move(core::HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0"})).value();
  state->settings.with([&](Settings& s) {
    s.library_dir = library.string();
    s.api_url = server.base_url();
  });
  Dispatcher d({}, lookup);

  // hardware_concurrency may return 0, so at least two hanging openers are started.
  const unsigned hung = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::shared_ptr<Recorder>> opens;
  for (unsigned i = 0; i < hung; ++i) {
    const std::string slug = "game" + std::to_string(i);
    std::filesystem::create_directories(library / slug);
    opens.push_back(call(d, "open_game_dir", json{{"slug", slug}}));
  }
  // A second click on game0, which must share the first opener for that game rather than start its
  // own.
  opens.push_back(call(d, "open_game_dir", json{{"slug", "game0"}}));

  // The runtime sync is answered while every opener still hangs, and no open has been answered
  // yet.
  EXPECT_EQ(answer(d, "sync_sdk_runtime", json::object()), std::make_pair(true, ordered_json(nullptr)));
  for (const auto& open : opens) EXPECT_EQ(open->count(), 0u) << "an open was answered before its opener said anything";
  const auto openers = [&] {
    const std::string ids = read_file(held);
    return static_cast<unsigned>(std::count(ids.begin(), ids.end(), '\n'));
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits up to 60 seconds for each opener to write its id, so all of them are running before
  // release.
  while (openers() < hung && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(openers(), hung);

  // Creating the release file ends each script's loop, so every open now gets its opener's
  // verdict.
  write_file(release, "");
  for (const auto& open : opens) {
    EXPECT_EQ(open->first(), std::make_pair(true, ordered_json(nullptr)));
    EXPECT_EQ(open->count(), 1u);
  }
  // Still one id per game: the second click on game0 added no opener.
  EXPECT_EQ(openers(), hung);
}

}  // namespace
}  // namespace pelmoran::shell

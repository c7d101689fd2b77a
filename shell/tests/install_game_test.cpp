/*
 * Runs install_game and install_game_command against a local CDN server, using manifests signed by
 * a seeded test signer whose public key the environment pins. The fixture gives each test a
 * temporary library folder, an HTTP client, a running-games registry and near-unlimited free
 * space, and RecordingHost keeps the ordered progress events. Tests cover a full install with its
 * progress events, refusals that must leave the game's install slot free, the pinned key
 * overriding any key sent by the page, and cancellation through the installs map.
 */
#include "shell/commands/install_game.h"

#include <mutex>

#include <gtest/gtest.h>

#include "core/http_client.h"
#include "core/tests/cdn_server_support.h"
#include "core/tests/fixture_support.h"
#include "games/running_games.h"
#include "shell/settings.h"

namespace pelmoran::shell {
namespace {

using core::testing::CdnServer;
using nlohmann::json;
using namespace core;

// Only emit_ordered is recorded, which is where install progress arrives; the mutex serialises
// concurrent emits to the list.
struct RecordingHost final : EventSink {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> events;
  void emit(std::string_view, const json&) override {}
  void emit_to(std::string_view, std::string_view, const json&) override {}
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard g(lock);
    events.emplace_back(std::string(event), payload.dump());
  }
};

class InstallCommand : public ::testing::Test {
 protected:
  core::testing::TempDir dir;
  CdnServer server;
  core::testing::SeedSigner signer{3};
  std::shared_ptr<shell::AppState> state_ptr = std::make_shared<shell::AppState>();
  shell::AppState& state = *state_ptr;
  RecordingHost host;
  InstallCommandEnv env;

  void SetUp() override {
    shell::Settings s;
    s.library_dir = (dir.path() / "library").string();
    s.concurrency = 0;
    state.settings.replace(s);
    state.client = HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0"}).value();
    state.running = std::make_shared<games::RunningGames>();
    // Pinning the signer's own key makes every manifest() below verify.
    env.platform_key = signer.public_key_b64url();
    // Free space is reported as 2^50 bytes, so no install is refused for space.
    env.engine.free_space = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 50); };
  }

  Manifest manifest(const std::string& slug = "demo") {
    Manifest m;
    m.game = slug;
    m.branch = "main";
    m.build_id = "b1";
    m.version = "1";
    m.executable = "game";
    const std::string content = core::testing::pattern_bytes(5000, 1);
    // One file of 5000 pattern bytes; put serves it and returns the value used as its sha256.
    m.files = {FileEntry{"game", content.size(), server.put(content)}};
    m.cdn = Cdn{server.base(), "sig=1", 0};
    // Signed last, after every field is set, so the signature covers them all.
    signer.sign(m);
    return m;
  }

  // A slot is free when no claim on the slug is held; refusals and finished installs must both
  // release it.
  bool slot_free(const std::string& slug) { return !state.installs.held(slug); }
};

TEST_F(InstallCommand, InstallsAndEmitsProgressForTheGame) {
  auto answer = install_game(state, host, manifest(), false, env);
  ASSERT_TRUE(answer) << answer.error();
  // On a fresh library, one file of 5000 bytes is downloaded and nothing is removed or repaired.
  EXPECT_EQ(install_report_to_json(answer.value()).dump(),
            R"({"downloaded_files":1,"downloaded_bytes":5000,"removed_files":0,"repaired":[]})");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "library" / "demo" / "game"));
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.front().first, "install-progress");
  // rfind at position 0 checks that the first event starts with the checking phase for demo.
  EXPECT_EQ(host.events.front().second.rfind(R"({"slug":"demo","progress":{"phase":"checking")", 0), 0u);
  EXPECT_NE(host.events.back().second.find(R"("phase":"done")"), std::string::npos);
  EXPECT_TRUE(slot_free("demo"));
}

TEST_F(InstallCommand, RefusalsReleaseTheSlot) {
  // A running game.
  state.running->insert("demo", games::RunningGames::Entry{1234, nullptr});
  auto running = install_game(state, host, manifest(), false, env);
  EXPECT_EQ(running.error(), Error::already_running());
  EXPECT_TRUE(slot_free("demo"));
  // Removed so that the following cases are refused for their own reasons.
  state.running->remove("demo");

  // A slot already held.
  {
    auto held = state.installs.claim("demo");
    auto busy = install_game(state, host, manifest(), false, env);
    // The claim lives until the block ends, which frees the slot for the next cases.
    EXPECT_EQ(busy.error(), Error::other("Установка уже идёт"));
  }

  // A pinned key that does not parse.
  InstallCommandEnv bad_key = env;
  bad_key.platform_key = "not-a-key";
  auto malformed = install_game(state, host, manifest(), false, bad_key);
  EXPECT_EQ(malformed.error(), Error::signature("malformed signature or key"));
  EXPECT_TRUE(slot_free("demo"));

  // A library folder that is a plain file.
  core::testing::write_file(dir.path() / "file", "x");
  state.settings.with([&](shell::Settings& s) { s.library_dir = (dir.path() / "file").string(); });
  auto no_folder = install_game(state, host, manifest(), false, env);
  const auto& error = no_folder.error();
  EXPECT_EQ(error.kind(), Error::Kind::Other);
  // The library path is a plain file, so the OS error text comes back as an Other error.
  EXPECT_EQ(error.text(), "Not a directory (os error 20)");
  EXPECT_TRUE(slot_free("demo"));
  // No refusal got far enough to emit progress.
  EXPECT_TRUE(host.events.empty());
}

TEST_F(InstallCommand, PinnedKeyDecidesNotThePage) {
  // The build's own key did not sign this manifest.
  auto answer = install_game(state, host, manifest(), false, InstallCommandEnv{.engine = env.engine});
  EXPECT_EQ(answer.error(), Error::signature("manifest signature does not match — files may have been tampered with"));

  // Through the dispatcher's call: publicKey absent, null, another key or junk changes nothing.
  const Manifest m = manifest();
  const json manifest_json = {
      {"game", m.game},
      {"branch", m.branch},
      {"build_id", m.build_id},
      {"version", m.version},
      {"executable", m.executable},
      {"total_size", 5000},
      {"files", json::array({{{"path", m.files[0].path}, {"size", m.files[0].size}, {"sha256", m.files[0].sha256}}})},
      {"signature", *m.signature},
      {"cdn", {{"base", m.cdn->base}, {"query", m.cdn->query}, {"expires", 0}}}};
  // publicKey absent, null, another signer's key, or junk: every call still succeeds, since only
  // env.platform_key is used.
  const std::optional<json> keys[] = {std::nullopt, json(nullptr),
                                      json(core::testing::SeedSigner(9).public_key_b64url()), json("AAAA")};
  for (const auto& key : keys) {
    json payload = {{"manifest", manifest_json}, {"verify", false}};
    if (key) payload["publicKey"] = *key;
    shell::CommandCall call("install_game", "main", payload, state_ptr);
    auto result = install_game_command(call, host, env);
    EXPECT_TRUE(result.ok) << result.value.dump();
  }
  // A publicKey of the wrong type is still refused while decoding, with a string message.
  shell::CommandCall wrong_type("install_game", "main",
                                json{{"manifest", manifest_json}, {"publicKey", 5}, {"verify", false}}, state_ptr);
  auto refused = install_game_command(wrong_type, host, env);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.is_string());
}

TEST_F(InstallCommand, CancelledRunAnswersCancelled) {
  // The flag is set through the installs map as cancel_install does, from a progress event.
  struct CancellingHost final : EventSink {
    shell::AppState* state = nullptr;
    void emit(std::string_view, const json&) override {}
    void emit_to(std::string_view, std::string_view, const json&) override {}
    // Cancels on every progress event, starting with the first, just as cancel_install would from
    // the page.
    void emit_ordered(std::string_view, const nlohmann::ordered_json&) override { state->installs.cancel("demo"); }
  } cancelling;
  cancelling.state = &state;
  auto answer = install_game(state, cancelling, manifest(), false, env);
  EXPECT_EQ(answer.error(), Error::cancelled());
  EXPECT_TRUE(slot_free("demo"));
  // A later install of the same game succeeds, so a cancel does not outlive its run.
  EXPECT_TRUE(install_game(state, host, manifest(), false, env));
}

}  // namespace
}  // namespace pelmoran::shell

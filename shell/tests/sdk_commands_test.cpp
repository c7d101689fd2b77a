/*
 * Tests the sync_sdk_runtime command end to end against a local release server: no release, a
 * server error, a signed release that gets installed, and one signed by another key. The fixture
 * signs with the development key and skips when the build pins a different one, since then every
 * release it publishes would be refused.
 */
#include <gtest/gtest.h>

#include "core/http_client.h"
#include "pelmoran/build_config.h"
#include "sdk_runtime/sdk_placement.h"
#include "sdk_runtime/sdk_runtime.h"
#include "sdk_runtime/tests/release_support.h"
#include "shell/app_state.h"
#include "shell/commands/sdk_commands.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::shell {
namespace {

namespace fs = std::filesystem;
using sdk_runtime::testing::make_release;
using sdk_runtime::testing::OpensslSigner;
using sdk_runtime::testing::read_binary;
using sdk_runtime::testing::ReleaseServer;
using sdk_runtime::testing::write_binary;

// The command as the program runs it: the runtime under $XDG_DATA_HOME, the pinned key, the
// api_url setting and the shared client. Releases are signed with the local platform's
// development key, which development builds pin.
class SdkCommandTest : public testing::XdgTestEnv {
 protected:
  void SetUp() override {
    XdgTestEnv::SetUp();
    signer_.emplace(fs::path(PELMORAN_SOURCE_DIR) / "devplatform/keys/DEVELOPMENT-ONLY-platform-ed25519.pem");
    if (signer_->public_key() != build::kPlatformKey) GTEST_SKIP() << "this build pins another platform key";
    // The command downloads through the client held in the shared state, so it has to be set
    // before any run.
    state_->client = std::move(core::HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0"})).value();
    // The trailing slash is absorbed: the error URL in the first test has a single slash before
    // releases.
    state_->settings.with([&](shell::Settings& s) { s.api_url = server_.base_url() + "/"; });
  }

  shell::CommandResult run(std::shared_ptr<shell::AppState> state) {
    // Each run builds a fresh call carrying the given state; passing nullptr checks the answer
    // when there is no state.
    shell::CommandCall call("sync_sdk_runtime", "main", nlohmann::json::object(), std::move(state));
    return sync_sdk_runtime_command(call);
  }

  fs::path root() const { return data_home() / "com.pelmoran.launcher" / "sdk-runtime"; }

  std::optional<OpensslSigner> signer_;
  ReleaseServer server_;
  std::shared_ptr<shell::AppState> state_ = std::make_shared<shell::AppState>();
};

TEST_F(SdkCommandTest, AnswersVersionNullOrText) {
  // A 404 for the descriptor means no release and is answered as success with null, while a 503
  // becomes a failed answer carrying the client's message.
  server_.set_descriptor(404, "none");
  auto none = run(state_);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());

  server_.set_descriptor(503, "busy");
  auto busy = run(state_);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.value, "HTTP status server error (503 Service Unavailable) for url (" + server_.base_url() +
                            "/releases/sdk-runtime/latest.json)");

  server_.publish(make_release(*signer_, "1.4.2", true, ticket::unix_now()));
  auto done = run(state_);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.value, "1.4.2");
  EXPECT_EQ(read_binary(root() / "current"), "1.4.2");
  EXPECT_EQ(sdk_runtime_root(), root());

  // The launch's seam: the runtime folder, with the library placed by the pinned key.
  const fs::path game = root_ / "games" / "demo";
  fs::create_directories(game);
  write_binary(game / "libpelmoran_sdk.so", "own");
  // The game's own copy of the library is kept under a .game suffix, and the launch is pointed at
  // the installed version's folder.
  EXPECT_EQ(place_sdk_for_launch(game, "game.x86_64").dir, root() / "1.4.2");
  EXPECT_EQ(read_binary(game / "libpelmoran_sdk.so.game"), "own");
}

TEST_F(SdkCommandTest, ReleaseSignedByAnotherKeyIsRefused) {
  OpensslSigner stranger;
  server_.publish(make_release(stranger, "1.4.2", true, ticket::unix_now()));
  auto refused = run(state_);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "SDK runtime signature: invalid signature");
  // A refused release leaves no runtime folder behind.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(SdkCommandTest, MissingStateIsAnswered) {
  auto missing = run(nullptr);
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());
}

}  // namespace
}  // namespace pelmoran::shell

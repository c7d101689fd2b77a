/*
 * Runs the sync_sdk_runtime command end to end against a loopback ReleaseServer, with the data
 * folder redirected through XDG_DATA_HOME into a temporary folder. SetUp skips the test when the
 * signer's public key is not the one this build pins, since the command verifies releases with
 * that pinned key; TearDown restores the saved environment. The tests check the command's value
 * for a missing release, a server error and a success, the files a sync leaves, and that a launch
 * then finds the synced runtime.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/http_client.h"
#include "pelmoran/build_config.h"
#include "sdk_runtime/sdk_placement.h"
#include "sdk_runtime/sdk_runtime.h"
#include "sdk_runtime/tests/release_support.h"
#include "shell/app_state.h"

namespace pelmoran::sdk_runtime {
namespace {

namespace fs = std::filesystem;
using namespace pelmoran::sdk_runtime::testing;

// The command as the program runs it: the runtime under $XDG_DATA_HOME, the pinned key, the
// api_url setting and the shared client. Releases are signed with the local platform's
// development key, which development builds pin.
class SdkCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signer_.emplace(fs::path(PELMORAN_SOURCE_DIR) / "devplatform/keys/DEVELOPMENT-ONLY-platform-ed25519.pem");
    if (signer_->public_key() != build::kPlatformKey) GTEST_SKIP() << "this build pins another platform key";
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // Each variable is saved before the change so that TearDown can restore it, or unset it when
      // it was absent.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    state_->client = std::move(core::HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0"})).value();
    // The trailing "/" is deliberate: the expected 503 text has a single "/" before "releases", so
    // the command must strip it.
    state_->settings.with([&](shell::Settings& s) { s.api_url = server_.base_url() + "/"; });
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // Builds the call with empty arguments, the way the shell would; a null state is allowed so
  // MissingStateIsAnswered can pass one.
  shell::CommandResult run(std::shared_ptr<shell::AppState> state) {
    shell::CommandCall call("sync_sdk_runtime", "main", nlohmann::json::object(), std::move(state));
    return run_sync_sdk_runtime(call);
  }

  // Where the command is expected to put the runtime under the redirected data folder;
  // sdk_runtime_root() is compared against it below.
  fs::path root() const { return dir_.path() / "data" / "com.pelmoran.launcher" / "sdk-runtime"; }

  std::optional<OpensslSigner> signer_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  TempDir dir_;
  ReleaseServer server_;
  std::shared_ptr<shell::AppState> state_ = std::make_shared<shell::AppState>();
};

TEST_F(SdkCommandTest, AnswersVersionNullOrText) {
  server_.set_descriptor(404, "none");
  auto none = run(state_);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());

  server_.set_descriptor(503, "busy");
  auto busy = run(state_);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.value, "HTTP status server error (503 Service Unavailable) for url (" + server_.base_url() +
                            "/releases/sdk-runtime/latest.json)");

  // unix_now() rather than kNow, since the command checks the token against the real clock.
  server_.publish(make_release(*signer_, "1.4.2", true, ticket::unix_now()));
  auto done = run(state_);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.value, "1.4.2");
  EXPECT_EQ(read_binary(root() / "current"), "1.4.2");
  EXPECT_EQ(sdk_runtime_root(), root());
  EXPECT_EQ(current_sdk_runtime_dir(), root() / "1.4.2");

  // The launch's seam: the runtime folder, with the library placed by the pinned key.
  const fs::path game = dir_.path() / "games" / "demo";
  fs::create_directories(game);
  write_binary(game / "pelmoran_sdk.dll", "own");
  // The launch entry takes the executable's path and answers with the current runtime folder.
  EXPECT_EQ(place_sdk_for_launch(game / "game.x86_64"), root() / "1.4.2");
  EXPECT_EQ(read_binary(game / "pelmoran_sdk.dll.game"), "own");
}

TEST_F(SdkCommandTest, ReleaseSignedByAnotherKeyIsRefused) {
  OpensslSigner stranger;
  server_.publish(make_release(stranger, "1.4.2", true, ticket::unix_now()));
  auto refused = run(state_);
  EXPECT_FALSE(refused.ok);
  // Verification fails before anything is written, so not even the runtime root gets created.
  EXPECT_EQ(refused.value, "SDK runtime signature: invalid signature");
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(SdkCommandTest, MissingStateIsAnswered) {
  // Only checks that error text comes back instead of a crash or a value.
  auto missing = run(nullptr);
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());
}

}  // namespace
}  // namespace pelmoran::sdk_runtime

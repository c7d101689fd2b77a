#include "ports/session_bus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/tests/fixture_support.h"
#include "ports/linux/user_scope.h"
#include "ports/process.h"
#include "ports/tests/bus_support.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bus address as the test found it, put back when the test ends: the tests after it in the
// same program talk to buses of their own through the environment.
class KeepBusAddress {
 public:
  KeepBusAddress() {
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS")) given_ = given;
  }
  ~KeepBusAddress() {
    if (given_)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", given_->c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> given_;
};

// A bus that takes the connection and never says a word: the program stops using it, and a game it
// starts still gets the address the program was given. One case per process: the setting stays.
TEST(SessionBus, ASilentBusIsSetAsideAndGamesGetTheGivenAddress) {
  KeepBusAddress keep;
  core::testing::TempDir dir;
  const fs::path socket_path = dir.path() / "silent.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // the kernel accepts; nobody ever reads or answers

  const std::string given = "unix:path=" + socket_path.string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", given.c_str(), 1);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(settle_session_bus(300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 60s) << "waited on the silent bus";
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");

  SpawnRequest request;
  request.executable = "/bin/sh";
  request.args = {"-c", "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > seen.tmp && mv seen.tmp seen"};
  request.working_dir = dir.path();
  auto game = spawn_game(request);
  ASSERT_TRUE(game.ok()) << game.error().text();
  EXPECT_EQ((*game)->wait_exit(), 0);
  EXPECT_EQ(core::testing::read_file(dir.path() / "seen"), given);
  ::close(listener);
}

// A bus that answers, but each message only after 0.6 s: start-up's questions take it past the
// bound (six answers at the least: the greeting's three and the three questions), so it is set
// aside like a silent one. The same bus without the delay is kept.
TEST(SessionBus, ABusTooSlowForStartUpIsSetAsideAndAQuickOneKept) {
  if (::access(testing::kBusDaemon, X_OK) != 0 || ::access(testing::kPython, X_OK) != 0) {
    GTEST_SKIP() << "needs dbus-daemon and python3 for a private bus and its slow stand-in";
  }
  KeepBusAddress keep;
  core::testing::TempDir dir;
  testing::Helper bus(testing::private_bus_command(dir.path()), "");
  const std::string quick = bus.first_line();
  ASSERT_FALSE(quick.empty()) << "the private bus did not start";
  const fs::path slow_socket = dir.path() / "slow.sock";
  testing::Helper slow({testing::kPython, PELMORAN_SLOW_BUS, slow_socket.string(),
                        "unix:path=" + (dir.path() / "bus").string(), "0.6", (dir.path() / "slow.count").string()},
                       "");
  ASSERT_EQ(slow.first_line(), "slow bus up");

  // Only a hang reaches a minute: the quick bus is kept whatever the machine's load.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", quick.c_str(), 1);
  EXPECT_TRUE(settle_session_bus(60s));
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), quick);

  const std::string slow_address = "unix:path=" + slow_socket.string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", slow_address.c_str(), 1);
  EXPECT_FALSE(settle_session_bus(kSessionBusAnswerBound));
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_EQ(core::testing::read_file(dir.path() / "slow.count"), "1") << "the launcher asked the slow bus";
}

// A login that is only busy: the bus holds what it sends in its first seconds, then answers at
// once. Start-up does not wait for it; once it answers, the program's address names it again and
// a client of the program's own reaches it.
TEST(SessionBus, ABusSlowOnlyAtFirstIsSetAsideUntilItAnswers) {
  if (::access(testing::kBusDaemon, X_OK) != 0 || ::access(testing::kPython, X_OK) != 0) {
    GTEST_SKIP() << "needs dbus-daemon and python3 for a private bus and its slow stand-in";
  }
  KeepBusAddress keep;
  core::testing::TempDir dir;
  testing::Helper bus(testing::private_bus_command(dir.path()), "");
  ASSERT_FALSE(bus.first_line().empty()) << "the private bus did not start";
  const fs::path slow_socket = dir.path() / "slow.sock";
  testing::Helper slow({testing::kPython, PELMORAN_SLOW_BUS, slow_socket.string(),
                        "unix:path=" + (dir.path() / "bus").string(), "0.6", (dir.path() / "slow.count").string(), "3"},
                       "");
  ASSERT_EQ(slow.first_line(), "slow bus up");
  const std::string given = "unix:path=" + slow_socket.string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", given.c_str(), 1);

  EXPECT_FALSE(settle_session_bus(300ms));
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_TRUE(session_bus_address().empty()) << "a game scope asks no bus meanwhile";

  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;
  when_session_bus_answers([&] {
    std::lock_guard lock(mutex);
    answered = true;
    answered_cv.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // Only a bus that never answers reaches a minute.
    ASSERT_TRUE(answered_cv.wait_for(lock, 60s, [&] { return answered; })) << "the bus's answer was not heard";
  }
  EXPECT_FALSE(session_bus_set_aside());
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), given);
  EXPECT_EQ(session_bus_address(), given);
  bool ran_at_once = false;
  when_session_bus_answers([&] { ran_at_once = true; });
  EXPECT_TRUE(ran_at_once);

  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(connection, nullptr) << (error ? error->message : "");
  GVariant* reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  EXPECT_NE(reply, nullptr) << (error ? error->message : "");
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

}  // namespace
}  // namespace pelmoran::ports

#include "ports/session_bus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"
#include "ports/process.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A bus that takes the connection and never says a word: the program stops using it, and a game it
// starts still gets the address the program was given. One case per process: the setting stays.
TEST(SessionBus, ASilentBusIsSetAsideAndGamesGetTheGivenAddress) {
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

}  // namespace
}  // namespace pelmoran::ports

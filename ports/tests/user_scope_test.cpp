#include "ports/linux/user_scope.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"

extern char** environ;

namespace pelmoran::ports {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPython = "/usr/bin/python3";

// A program the test starts and reads the first line of; ended with the test.
class Helper {
 public:
  Helper(std::vector<std::string> argv, const std::string& extra_env) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) env_text.emplace_back(*entry);
    if (!extra_env.empty()) env_text.push_back(extra_env);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Helper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The first line it prints within 10 s; empty when none comes.
  std::string first_line() {
    std::string line;
    const auto deadline = Clock::now() + 60s;  // python and its bindings start slowly on a busy machine
    while (Clock::now() < deadline) {
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

// The scope request against a stand-in manager on a private bus: only a job the manager reports
// "done" places the process, and no answer holds the launch past its bound.
TEST(UserScope, PlacedOnlyWhenTheManagerReportsTheScopeStarted) {
  if (::access(kBusDaemon, X_OK) != 0 || core::testing::run_program({kPython, "-c", "import gi"}) != 0) {
    GTEST_SKIP() << "needs dbus-daemon and python3-gi for a stand-in manager on a private bus";
  }
  core::testing::TempDir dir;
  Helper bus({kBusDaemon, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + (dir.path() / "bus").string(),
              "--print-address=1"},
             "");
  const std::string address = bus.first_line();
  ASSERT_FALSE(address.empty()) << "the private bus did not start";
  const auto place = [&](const std::string& unit, std::chrono::milliseconds timeout) {
    return place_in_user_scope(ScopeRequest{address, unit, "Pelmoran game start.sh", 4242, timeout});
  };

  // Limits far beyond what an answer takes, even on a loaded machine: a request that waited for
  // its limit instead of the answer shows plainly, and no margin of the machine is measured.
  auto began = Clock::now();
  EXPECT_FALSE(place("pelmoran-game-nobody-1.scope", 60s));
  EXPECT_LT(Clock::now() - began, 30s) << "waited for a manager that is not on the bus";

  const auto record = dir.path() / "record";
  Helper manager({kPython, PELMORAN_STAND_IN_USER_MANAGER, record.string()}, "DBUS_SESSION_BUS_ADDRESS=" + address);
  ASSERT_EQ(manager.first_line(), "manager up");

  struct Case {
    const char* unit;
    std::chrono::milliseconds timeout;
    bool placed;
  };
  const Case cases[] = {
      {"pelmoran-game-done-2.scope", 60s, true},
      {"pelmoran-game-failed-3.scope", 60s, false},
      {"pelmoran-game-refuse-4.scope", 60s, false},
      {"pelmoran-game-silent-5.scope", 300ms, false},  // ends at its limit, not never
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    began = Clock::now();
    EXPECT_EQ(place(c.unit, c.timeout), c.placed);
    EXPECT_LT(Clock::now() - began, std::min<std::chrono::milliseconds>(c.timeout, 30s) + 20s);
  }
  // A name that is taken refuses the request ("fail"); the launched process is the one placed.
  EXPECT_EQ(core::testing::read_file(record),
            "pelmoran-game-done-2.scope fail 4242\n"
            "pelmoran-game-failed-3.scope fail 4242\n"
            "pelmoran-game-refuse-4.scope fail 4242\n"
            "pelmoran-game-silent-5.scope fail 4242\n");
}

}  // namespace
}  // namespace pelmoran::ports

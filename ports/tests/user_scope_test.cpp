#include "ports/linux/user_scope.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"
#include "ports/tests/bus_support.h"

namespace pelmoran::ports {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The scope request against a stand-in manager on a private bus: only a job the manager reports
// "done" places the process, and no answer holds the launch past its bound.
TEST(UserScope, PlacedOnlyWhenTheManagerReportsTheScopeStarted) {
  if (const auto why = testing::why_no_stand_in_manager(); !why.empty()) GTEST_SKIP() << why;
  core::testing::TempDir dir;
  testing::Helper bus(testing::private_bus_command(dir.path()), "");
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
  testing::Helper manager({testing::kPython, PELMORAN_STAND_IN_USER_MANAGER, record.string()},
                          "DBUS_SESSION_BUS_ADDRESS=" + address);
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

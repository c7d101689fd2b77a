/*
 * Tests is_allowed_address in its one-argument form and in its form taking a PlainHttp policy. The
 * one-argument form accepts only an https address that has a host. Under PlainHttp::Refused it
 * behaves the same way. Under PlainHttp::Loopback it also admits plain http to a literal 127.x.x.x
 * or [::1] host.
 */
#include "updater/allowed_addresses.h"

#include <gtest/gtest.h>

namespace pelmoran::updater {
namespace {

TEST(UpdaterAllowedAddresses, OnlyHttpsWithAHost) {
  EXPECT_TRUE(is_allowed_address("https://updates.pelmoran.net/v1/launcher"));
  // The scheme is matched without regard to case, and a port or query does not matter.
  EXPECT_TRUE(is_allowed_address("HTTPS://127.0.0.1:8443/x?y=1"));
  for (const char* refused : {"http://updates.pelmoran.net/v1", "HTTP://127.0.0.1/", "file:///etc/passwd", "ftp://h/x",
                              "//h/x", "https://", "updates.pelmoran.net/v1", ""}) {
    EXPECT_FALSE(is_allowed_address(refused)) << refused;
  }
}

// Plain http only where allowed (development builds), and then only to an address that is this
// machine's by its form.
TEST(UpdaterAllowedAddresses, PlainHttpOnlyToALoopbackAddress) {
  struct Case {
    const char* url;
    bool refused_plain;   // allowed with PlainHttp::Refused
    bool loopback_plain;  // allowed with PlainHttp::Loopback
  };
  const Case cases[] = {
      {"https://updates.pelmoran.net/v1", true, true},
      {"http://127.0.0.1:8787/v1/launcher/update/linux-x86_64/0.3.2", false, true},
      {"HTTP://127.0.0.1/", false, true},
      {"http://127.200.3.4/x", false, true},
      {"http://[::1]:8787/x", false, true},
      {"http://localhost:8787/x", false, false},
      {"http://updates.pelmoran.net/v1", false, false},
      {"http://10.0.0.1/x", false, false},
      {"http://128.0.0.1/x", false, false},
      {"http://[::ffff:127.0.0.1]/x", false, false},
      {"http://127.0.0.1.example/x", false, false},
      {"http://user@evil.example/?127.0.0.1", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"//127.0.0.1/x", false, false},
      {"http://", false, false},
  };
  // Each address is checked under both policies, so one table fixes both answers.
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_address(c.url, PlainHttp::Refused), c.refused_plain) << c.url;
    EXPECT_EQ(is_allowed_address(c.url, PlainHttp::Loopback), c.loopback_plain) << c.url;
  }
}

}  // namespace
}  // namespace pelmoran::updater

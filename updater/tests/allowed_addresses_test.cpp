#include "updater/allowed_addresses.h"

#include <gtest/gtest.h>

namespace pelmoran::updater {
namespace {

TEST(UpdaterAllowedAddresses, OnlyHttpsWithAHost) {
  EXPECT_TRUE(is_allowed_address("https://updates.pelmoran.net/v1/launcher"));
  EXPECT_TRUE(is_allowed_address("HTTPS://127.0.0.1:8443/x?y=1"));
  for (const char* refused : {"http://updates.pelmoran.net/v1", "HTTP://127.0.0.1/", "file:///etc/passwd",
                              "ftp://h/x", "//h/x", "https://", "updates.pelmoran.net/v1", ""}) {
    EXPECT_FALSE(is_allowed_address(refused)) << refused;
  }
}

}  // namespace
}  // namespace pelmoran::updater

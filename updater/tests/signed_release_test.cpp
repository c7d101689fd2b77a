// The release's trusted comment: its one form, and how it is held against an offer.
#include "updater/signed_release.h"

#include <gtest/gtest.h>

#include "updater/tests/update_server_support.h"

namespace pelmoran::updater {
namespace {

// Only "<program> <version> <target>" is read, with single spaces and a three-part version. A
// missing or extra field, a doubled space, a two-part version, another target spelling, or a
// program name that only begins the same gives nullopt.
TEST(UpdaterSignedRelease, ReadsOnlyTheOneForm) {
  struct Case {
    std::string comment;
    std::optional<std::pair<std::string, std::string>> release;  // version, target
  };
  const Case cases[] = {
      {"pelmoran-launcher 0.4.0 linux-x86_64", std::pair<std::string, std::string>{"0.4.0", "linux-x86_64"}},
      {"pelmoran-launcher 1.0.0-rc.1+b7 windows-x86_64",
       std::pair<std::string, std::string>{"1.0.0-rc.1+b7", "windows-x86_64"}},
      {"timestamp:1700000000\tfile:pelmoran-launcher", std::nullopt},
      {"pelmoran-launcher 0.4.0", std::nullopt},
      {"pelmoran-launcher  0.4.0 linux-x86_64", std::nullopt},
      {"pelmoran-launcher 0.4 linux-x86_64", std::nullopt},
      {"pelmoran-launcher 0.4.0 linux-x86_64 extra", std::nullopt},
      {"pelmoran-launcher 0.4.0 Linux", std::nullopt},
      {"other-program 0.4.0 linux-x86_64", std::nullopt},
      {"pelmoran-launcherX 0.4.0 linux-x86_64", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_release_comment(c.comment);
    // ASSERT ends the test at the first case whose presence does not match, so `c.release` is
    // never read empty below.
    ASSERT_EQ(got.has_value(), c.release.has_value()) << c.comment;
    if (got) {
      EXPECT_EQ(got->version_text, c.release->first);
      EXPECT_EQ(got->target, c.release->second);
    }
  }
}

TEST(UpdaterSignedRelease, RefusesASignedVersionNotNewerThanTheRunningOne) {
  testing::MinisignTool tool;
  auto key = parse_configured_key(tool.configured_key());
  ASSERT_TRUE(key);
  // The running version is 0.3.2. An older release, the same release and its pre-release, which
  // orders before it, are refused; only 0.3.3 is bound.
  const auto running = *parse_version("0.3.2");
  struct Case {
    std::string version;
    bool accepted;
  };
  for (const auto& c : {Case{"0.3.1", false}, Case{"0.3.2", false}, Case{"0.3.2-rc.1", false}, Case{"0.3.3", true}}) {
    auto signature = parse_minisign_signature(tool.sign_release("program", c.version));
    ASSERT_TRUE(signature);
    // The offer names the signed version and target exactly, so only the newness rule can refuse
    // it.
    auto bound = bind_offer(*key, *signature, c.version, "linux-x86_64", running);
    EXPECT_EQ(bound.ok(), c.accepted) << c.version;
    if (!bound) {
      EXPECT_EQ(bound.error().text(), "signed version " + c.version + " is not newer than the running one");
    }
  }
}

}  // namespace
}  // namespace pelmoran::updater

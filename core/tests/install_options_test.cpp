/*
 * Checks the conversions from settings to install options and from install errors to the app's
 * errors, each as a table of inputs and expected results.
 */
#include "core/install_options.h"

#include <gtest/gtest.h>

namespace pelmoran::core {
namespace {

TEST(InstallOptionsFromSettings, ConcurrencyAndRateLimit) {
  // A concurrency setting of 0 becomes 1, and anything above 16 is clamped to 16; values in
  // between pass through unchanged.
  const std::pair<std::uint64_t, unsigned> concurrency[] = {{0, 1}, {1, 1}, {6, 6}, {16, 16}, {64, 16}};
  for (const auto& [setting, expected] : concurrency) EXPECT_EQ(effective_concurrency(setting), expected);

  // Megabytes per second become bytes per second at 1 048 576 bytes each, so 2.0 gives 2 097 152
  // and 0.5 gives 524 288. None, zero or a negative rate means no limit, and a huge rate saturates
  // at UINT64_MAX.
  const std::pair<std::optional<double>, std::optional<std::uint64_t>> rates[] = {
      {std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-3.0, std::nullopt}, {2.0, 2'097'152}, {0.5, 524'288},
      {1e300, UINT64_MAX},
  };
  for (const auto& [mbps, expected] : rates) EXPECT_EQ(rate_limit_from_mbps(mbps), expected);

  // Even with an empty key and a zero concurrency setting, the options carry a key, five retries
  // and no unsigned installs, with verify taken as passed.
  const InstallOptions o = install_options(VerifyingKey{}, 0, 1.0, true);
  EXPECT_EQ(o.max_retries, 5u);
  EXPECT_FALSE(o.allow_unsigned);
  EXPECT_TRUE(o.verify);
  EXPECT_TRUE(o.public_key.has_value());
}

TEST(InstallErrorToAppError, EachKind) {
  const std::pair<InstallError, Error> cases[] = {
      {InstallError::cancelled(), Error::cancelled()},
      {InstallError::no_space(1000, 20), Error::no_space(1000, 20)},
      {InstallError::link_expired(), Error::link_expired()},
      {InstallError::signature(SignatureError::NotSigned), Error::signature("manifest is not signed")},
      {InstallError::network("HTTP 404 Not Found"), Error::other("Ошибка сети: HTTP 404 Not Found")},
      {InstallError::bad_path("../x"), Error::other("Некорректный путь в манифесте: ../x")},
      {InstallError::no_platform_key(),
       Error::other("Нет ключа платформы для проверки подписи манифеста: установка запрещена")},
  };
  // Each install error kind maps to its app error, with network, bad-path and missing-key failures
  // carrying localized messages.
  for (const auto& [from, to] : cases) EXPECT_EQ(install_error_to_app_error(from), to);
}

}  // namespace
}  // namespace pelmoran::core

/*
 * Checks that run_helper starts a child that sees none of the launcher's inherited descriptors,
 * and that a program which cannot be found is reported through the callback before run_helper
 * returns.
 */
#include "ports/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;

// Polls every 10 ms for up to 10 s.
bool wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A helper program sees none of the launcher's descriptors, even one opened without
// close-on-exec.
TEST(RunHelper, PassesNoInheritedDescriptor) {
  core::testing::TempDir dir;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // no O_CLOEXEC
  const fs::path out = dir.path() / "seen";
  // The answer is written under a .part name and then moved, so the file appears only once its
  // content is complete.
  const std::string script = "if [ -e /proc/self/fd/" + std::to_string(pipe_fds[1]) +
                             " ]; then echo leaked; else echo closed; fi > '" + out.string() + ".part' && mv '" +
                             out.string() + ".part' '" + out.string() + "'";
  run_helper({"sh", "-c", script}, std::chrono::seconds(60), [](Result<HelperEnd>) {});
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(core::testing::read_file(out), "closed\n");

  std::optional<Result<HelperEnd>> missing;
  run_helper({"pelmoran-no-such-program"}, std::chrono::seconds(60), [&](Result<HelperEnd> end) { missing = end; });
  ASSERT_TRUE(missing) << "told at once, on the caller's thread";
  EXPECT_FALSE(*missing);
}

}  // namespace
}  // namespace pelmoran::ports

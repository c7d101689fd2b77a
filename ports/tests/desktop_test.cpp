#include "ports/desktop.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The verdict, waited for (bounded, against a hang).
Result<void> verdict_of(std::string_view target, std::chrono::milliseconds bound) {
  auto verdict = std::make_shared<std::promise<Result<void>>>();
  auto given = verdict->get_future();
  open_with_desktop_then(
      target, [verdict](Result<void> v) { verdict->set_value(std::move(v)); }, bound);
  if (given.wait_for(120s) != std::future_status::ready) return err(Error::other("no verdict"));
  return given.get();
}

std::size_t own_threads() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A stand-in xdg-open first on PATH; programs it leaves running write their ids to `held`.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    end_held();
  }

  // Ends the programs the stand-in left running. A number in `held` may have ended and been
  // reaped long ago and now name another test's process: only one that still carries this
  // test's PATH is signalled, pinned by a pidfd while it is looked at.
  void end_held() const {
    if (!fs::exists(held())) return;
    const std::string own_path = "PATH=" + bin_.string() + ":";
    for (const auto& line : lines(core::testing::read_file(held()))) {
      const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(line), 0));
      if (pidfd < 0) continue;
      if (environment_of(line, pidfd).find(own_path) != std::string::npos)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
      ::close(pidfd);
    }
  }

  // A program caught in its exec shows no environment for a moment; one that has ended, none.
  static std::string environment_of(const std::string& pid, int pidfd) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      const std::string text = core::testing::read_proc_file("/proc/" + pid + "/environ").value_or("");
      pollfd ended{pidfd, POLLIN, 0};
      if (!text.empty() || ::poll(&ended, 1, 0) != 0 || std::chrono::steady_clock::now() > until) return text;
      std::this_thread::sleep_for(10ms);
    }
  }

  // Its standard output is not the test runner's: ctest waits for that pipe to close, so a
  // program left running on it would hold the test until its timeout.
  void opener_does(const std::string& body) {
    core::testing::write_file(bin_ / "xdg-open", "#!/bin/sh\nexec >/dev/null\n" + body + "\n");
    ::chmod((bin_ / "xdg-open").c_str(), 0755);
  }
  fs::path held() const { return dir_.path() / "held"; }
  // A stand-in that writes its number down and hangs.
  std::string hangs() const { return "echo $$ >> '" + held().string() + "'; exec sleep 600"; }
  std::size_t written_down() const { return fs::exists(held()) ? lines(core::testing::read_file(held())).size() : 0u; }
  // A slow start may not have written its number down yet: waits (bounded) until `count` are.
  std::size_t wait_until_written_down(std::size_t count, std::chrono::steady_clock::time_point until) const {
    while (written_down() < count && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    return written_down();
  }
  fs::path file(const char* name) const { return dir_.path() / name; }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end > start) out.push_back(text.substr(start, end - start));
    }
    return out;
  }

 private:
  core::testing::TempDir dir_;
  fs::path bin_ = dir_.path() / "bin";
  std::string saved_path_;
};

// The opener's end is the answer: its own last words when it fails, success when it ends well or
// still runs at the bound (a handler it runs in its own place).
TEST_F(DesktopOpenerTest, TheOpenersVerdictIsTheAnswer) {
  const std::string hold = "sleep 600 & echo $! >> '" + held().string() + "'; ";
  struct Case {
    const char* what;
    std::string script;
    std::chrono::milliseconds bound;
    std::string failure;  // empty: opened
    std::size_t left_running = 0;
  };
  const Case cases[] = {
      {"opened", "exit 0", 60s, ""},
      {"no handler", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", 60s,
       "xdg-open: no method available for opening '/srv/games/demo'"},
      {"the last line counts", "echo 'xdg-mime: no such file' >&2; printf 'xdg-open: action failed\\n\\n' >&2; exit 4",
       60s, "xdg-open: action failed"},
      {"no words", "exit 4", 60s, "xdg-open ended with code 4"},
      {"ended by a signal", "kill -9 $$", 60s, "xdg-open ended with code 137"},
      {"words that are not UTF-8", "printf 'xdg-open: \\377\\n' >&2; exit 3", 60s, "xdg-open: \xEF\xBF\xBD"},
      // Its end is what counts, not the end of what it left holding its standard error.
      {"a failure that leaves a program behind", hold + "echo 'xdg-open: failed' >&2; exit 3", 60s, "xdg-open: failed",
       1},
      {"a handler in its place", hangs(), 300ms, "", 1},
  };
  std::size_t left_running = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opener_does(c.script);
    const auto opened = verdict_of("/srv/games/demo", c.bound);
    if (c.failure.empty()) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().text(), c.failure);
    }
    // A slow start may answer at the bound before the handler wrote its number down; the end of
    // the test can only stop what is written down.
    left_running += c.left_running;
    ASSERT_EQ(wait_until_written_down(left_running, std::chrono::steady_clock::now() + 60s), left_running);
  }
}

// What the opener started may write to its standard error long after the answer: it must not meet
// a closed pipe (and die of it).
TEST_F(DesktopOpenerTest, WhatItLeftBehindKeepsWriting) {
  opener_does("( sleep 1; echo 'handler: still here' >&2; echo alive > '" + file("alive").string() + "' ) & exit 0");
  ASSERT_TRUE(verdict_of("/srv/games/demo", 60s));
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(file("alive")) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(file("alive")));
}

// Openers that hang are waited for in one place: the callers' threads are free at once, and no
// thread is added for each of them.
TEST_F(DesktopOpenerTest, HungOpenersHoldNoThreadEach) {
  opener_does(hangs());
  ASSERT_TRUE(verdict_of("/srv/games/warm-up", 0ms));  // the one waiting place is there
  ASSERT_EQ(wait_until_written_down(1, std::chrono::steady_clock::now() + 60s), 1u);
  for (const auto& line : lines(core::testing::read_file(held()))) ::kill(std::stoi(line), SIGKILL);
  fs::remove(held());
  const std::size_t threads_before = own_threads();

  constexpr std::size_t kOpens = 8;
  std::vector<std::future<Result<void>>> verdicts;
  for (std::size_t i = 0; i < kOpens; ++i) {
    auto verdict = std::make_shared<std::promise<Result<void>>>();
    verdicts.push_back(verdict->get_future());
    open_with_desktop_then(
        "/srv/games/demo", [verdict](Result<void> v) { verdict->set_value(std::move(v)); }, 600s);
  }
  ASSERT_EQ(wait_until_written_down(kOpens, std::chrono::steady_clock::now() + 60s), kOpens);
  EXPECT_LE(own_threads(), threads_before);
  for (auto& verdict : verdicts)
    EXPECT_EQ(verdict.wait_for(0s), std::future_status::timeout) << "answered while it runs";

  // Each hung opener ended by the user: each verdict comes, once.
  for (const auto& line : lines(core::testing::read_file(held()))) ::kill(std::stoi(line), SIGKILL);
  for (auto& verdict : verdicts) {
    ASSERT_EQ(verdict.wait_for(60s), std::future_status::ready);
    const auto v = verdict.get();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), "xdg-open ended with code 137");
  }
}

// Descriptors of this process: all of them, and the pidfds among them (one for each helper whose
// end is awaited).
std::size_t descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}
std::size_t pidfds() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == "anon_inode:[pidfd]") ++count;
  }
  return count;
}

// Openers that hang, one after another: past the bound no other starts and its verdict says why,
// at once; the launcher then holds no more descriptors than the bound's. One that ends is told
// and makes room for the next.
TEST_F(DesktopOpenerTest, HungOpenersAreBounded) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  // Those of the tests before in this process are let go of first.
  while (pidfds() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(pidfds(), 0u);
  const std::size_t before = descriptors();
  opener_does(hangs());
  auto ended = std::make_shared<std::atomic<int>>(0);
  const auto open = [&] {
    auto verdict = std::make_shared<std::promise<Result<void>>>();
    auto given = verdict->get_future();
    open_with_desktop_then(
        "/srv/games/demo", [verdict](Result<void> v) { verdict->set_value(std::move(v)); }, 0ms, [ended] { ++*ended; });
    EXPECT_EQ(given.wait_for(60s), std::future_status::ready);
    return given.get();
  };

  for (std::size_t i = 0; i < kMostOpenersHeld; ++i) ASSERT_TRUE(open()) << i;
  ASSERT_EQ(wait_until_written_down(kMostOpenersHeld, until), kMostOpenersHeld);
  EXPECT_EQ(pidfds(), kMostOpenersHeld);
  const std::size_t held_then = descriptors();
  // A process and its standard error each, and the waiting place's own, made on first use.
  EXPECT_LE(held_then, before + 2 * kMostOpenersHeld + 1);

  for (int i = 0; i < 40; ++i) {
    const auto refused = open();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), kTooManyOpeners);
  }
  EXPECT_EQ(ended->load(), 40) << "each refused one is told ended at once";
  EXPECT_EQ(written_down(), kMostOpenersHeld);
  EXPECT_EQ(pidfds(), kMostOpenersHeld);
  EXPECT_LE(descriptors(), held_then);

  ::kill(std::stoi(lines(core::testing::read_file(held())).front()), SIGKILL);
  bool room = false;
  while (!room && std::chrono::steady_clock::now() < until) {
    room = static_cast<bool>(open());
    if (!room) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(room) << "the hung one that ended made room";
  EXPECT_GE(ended->load(), 41);
  EXPECT_EQ(wait_until_written_down(kMostOpenersHeld + 1, until), kMostOpenersHeld + 1);
}

// Links take the folders' road: each hung opener is held in the one waiting place, not by a thread
// of its own, within the same bound; past it no other starts, whichever kind it is, and the answer
// says why at once. One that ends makes room.
TEST_F(DesktopOpenerTest, HungLinkOpenersAreBoundedWithTheFolders) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (pidfds() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(pidfds(), 0u);
  // The waiting place is there before counting (a test before may have made it).
  opener_does("exit 0");
  ASSERT_TRUE(verdict_of("/srv/games/warm-up", 60s));
  while (pidfds() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  const std::size_t threads_before = own_threads();
  const std::size_t descriptors_before = descriptors();

  opener_does(hangs());
  constexpr std::size_t kLinks = 60;
  std::size_t opened = 0;
  for (std::size_t i = 0; i < kLinks; ++i) {
    const auto link = open_with_desktop("https://example.invalid/news/" + std::to_string(i));
    if (i < kMostOpenersHeld) {
      EXPECT_TRUE(link) << i << ": " << link.error();
    } else {
      ASSERT_FALSE(link) << i;
      EXPECT_EQ(link.error().text(), kTooManyLinkOpeners);
    }
    opened += link ? 1 : 0;
  }
  EXPECT_EQ(opened, kMostOpenersHeld);
  EXPECT_EQ(wait_until_written_down(kMostOpenersHeld, until), kMostOpenersHeld);
  EXPECT_EQ(pidfds(), kMostOpenersHeld);
  EXPECT_LE(own_threads(), threads_before) << "no thread waits for an opener of its own";
  EXPECT_LE(descriptors(), descriptors_before + 2 * kMostOpenersHeld);

  // Full, whichever kind asks next.
  struct Case {
    const char* what;
    std::function<Result<void>()> open;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"a link", [] { return open_with_desktop("mailto:friend@example.invalid"); }, kTooManyLinkOpeners},
      {"a folder", [] { return verdict_of("/srv/games/demo", 60s); }, kTooManyOpeners},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refused = c.open();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), c.refusal);
  }
  EXPECT_EQ(written_down(), kMostOpenersHeld);

  ::kill(std::stoi(lines(core::testing::read_file(held())).front()), SIGKILL);
  bool room = false;
  while (!room && std::chrono::steady_clock::now() < until) {
    room = static_cast<bool>(open_with_desktop("https://example.invalid/again"));
    if (!room) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(room) << "the hung one that ended made room";
  // The one that took the room is ended with the rest once its number is written down.
  EXPECT_EQ(wait_until_written_down(kMostOpenersHeld + 1, until), kMostOpenersHeld + 1);
}

// A link with no opener to start fails at once, and takes no place in the bound.
TEST_F(DesktopOpenerTest, ALinkWithoutAnOpenerFailsAtOnce) {
  ::setenv("PATH", file("nothing").c_str(), 1);
  for (std::size_t i = 0; i < kMostOpenersHeld + 1; ++i) {
    const auto opened = open_with_desktop("https://example.invalid/");
    ASSERT_FALSE(opened) << i;
    EXPECT_EQ(opened.error().text(), "No such file or directory (os error 2)");
  }
}

TEST_F(DesktopOpenerTest, NoOpenerAtAll) {
  ::setenv("PATH", file("nothing").c_str(), 1);
  const auto opened = verdict_of("/srv/games/demo", 60s);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pelmoran::ports

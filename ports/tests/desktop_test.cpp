#include "ports/desktop.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"

namespace pelmoran::ports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in xdg-open first on PATH; programs it leaves running write their ids to `held`.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    if (!fs::exists(held())) return;
    for (const auto& line : lines(core::testing::read_file(held()))) ::kill(std::stoi(line), SIGKILL);
  }

  void opener_does(const std::string& body) {
    core::testing::write_file(bin_ / "xdg-open", "#!/bin/sh\n" + body + "\n");
    ::chmod((bin_ / "xdg-open").c_str(), 0755);
  }
  fs::path held() const { return dir_.path() / "held"; }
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
      {"a failure that leaves a program behind", hold + "echo 'xdg-open: failed' >&2; exit 3", 60s, "xdg-open: failed"},
      {"a handler in its place", "echo $$ >> '" + held().string() + "'; exec sleep 600", 300ms, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opener_does(c.script);
    const auto opened = open_with_desktop_and_wait("/srv/games/demo", c.bound);
    if (c.failure.empty()) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().text(), c.failure);
    }
  }
}

// What the opener started may write to its standard error long after the answer: it must not meet
// a closed pipe (and die of it).
TEST_F(DesktopOpenerTest, WhatItLeftBehindKeepsWriting) {
  opener_does("( sleep 1; echo 'handler: still here' >&2; echo alive > '" + file("alive").string() + "' ) & exit 0");
  ASSERT_TRUE(open_with_desktop_and_wait("/srv/games/demo", 60s));
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(file("alive")) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(file("alive")));
}

TEST_F(DesktopOpenerTest, NoOpenerAtAll) {
  ::setenv("PATH", file("nothing").c_str(), 1);
  const auto opened = open_with_desktop_and_wait("/srv/games/demo", 60s);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pelmoran::ports

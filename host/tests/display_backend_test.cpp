#include "host/display_backend.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace pelmoran::host {
namespace {

using namespace std::chrono_literals;

// A local X display number whose socket this test holds: it takes connections into its backlog
// and never answers, as a stopped server does. Linux clients try the abstract socket first.
class SilentServer {
 public:
  SilentServer() {
    std::mt19937 pick(std::random_device{}());
    for (int tries = 0; tries < 50 && number_ < 0; ++tries) {
      int n = 5000 + static_cast<int>(pick() % 20000);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0 &&
          access(name.c_str(), F_OK) != 0) {
        fd_ = fd;
        number_ = n;
      } else {
        close(fd);
      }
    }
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  std::string display() const { return ":" + std::to_string(number_); }
  bool ok() const { return number_ >= 0; }
  void stop() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int number_ = -1;
};

TEST(DisplayBackend, AServerThatNeverAnswersIsLeftAtTheBound) {
  SilentServer server;
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(ask_x_server(server.display(), 300ms), XAnswer::kSilent);
}

TEST(DisplayBackend, NoServerAtAllIsARefusal) {
  SilentServer server;
  ASSERT_TRUE(server.ok());
  server.stop();
  // The answer comes at once; the bound is only against a hang.
  EXPECT_EQ(ask_x_server(server.display(), 60s), XAnswer::kRefused);
}

// Asked without holding the main loop: the answer comes on it, once, or kSilent at the bound.
TEST(DisplayBackend, AServerAskedLaterAnswersOnTheMainLoop) {
  for (bool silent : {true, false}) {
    SilentServer server;
    ASSERT_TRUE(server.ok());
    if (!silent) server.stop();
    std::vector<XAnswer> told;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    ask_x_server_later(server.display(), silent ? 200ms : 60s, [&](XAnswer x) {
      told.push_back(x);
      g_main_loop_quit(loop);
    });
    EXPECT_TRUE(told.empty()) << "answered before the main loop ran";
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], silent ? XAnswer::kSilent : XAnswer::kRefused);
  }
}

TEST(DisplayBackend, TheToolkitOpensWaylandInAWaylandSessionAndOnlyAnAnsweringXServer) {
  struct Case {
    bool wayland_session;
    std::optional<XAnswer> x;
    const char* backends;
  } cases[] = {
      {true, std::nullopt, "wayland"},       // the X server is not asked at start-up there
      {false, XAnswer::kAnswered, "x11,*"},  // an X session, or Wayland that failed
      {false, XAnswer::kRefused, "x11,*"},   // the toolkit says why it cannot open it
      {false, XAnswer::kSilent, "wayland"},  // never the silent one
      {false, std::nullopt, "x11,*"},        // GDK_BACKEND set, or no DISPLAY: the toolkit's choice
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed_backends(c.wayland_session, c.x), c.backends)
        << "wayland session " << c.wayland_session << ", x " << (c.x ? int(*c.x) : -1);
  }
}

}  // namespace
}  // namespace pelmoran::host

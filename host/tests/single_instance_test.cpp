#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/tests/fixture_support.h"
#include "ports/tests/acting_as.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::host {
namespace {
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/pelmoran-si-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A profile's lock beside the runtime folder's own.
InstancePlaces places(const TempDir& dir) { return {dir.path() / "profile.lock", dir.path()}; }

std::string with_length(const std::string& body) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((body.size() >> (8 * i)) & 0xff);
  return out + body;
}

TEST(StartMessage, RoundTripsAnyBytes) {
  const std::vector<StartMessage> messages = {
      {{"/usr/bin/pelmoran-launcher"}, "/home/u"},
      {{"/p", "pelmoran://signin?code=x", "--minimized", ""}, ""},
      {{"/p", std::string("a\0b\n\xff\xfe", 6), "ссылка"}, "/tmp/с пробелом"},
      {{"/p"}, "/", "gnome-shell/Pelmoran/1234-5-host_TIME88021"},
      {{"/p", "pelmoran://x"}, "/", std::string(kMaxActivationToken, '~')},
  };
  for (const auto& m : messages) {
    auto body = encode_start_message(m);
    ASSERT_TRUE(body);
    EXPECT_EQ(decode_start_message(*body), m);
  }
}

TEST(StartMessage, RefusesMalformedAndOversizedBodies) {
  auto body = *encode_start_message({{"/p", "pelmoran://x"}, "/"});
  EXPECT_FALSE(decode_start_message(body.substr(0, body.size() - 1))) << "truncated";
  EXPECT_FALSE(decode_start_message(body + "x")) << "trailing byte";
  EXPECT_FALSE(decode_start_message("")) << "empty";
  EXPECT_FALSE(decode_start_message(std::string("\xff\xff\xff\xff", 4))) << "count beyond the body";
  EXPECT_FALSE(decode_start_message(std::string(kMaxStartMessage + 1, '\0'))) << "oversized";

  StartMessage huge{{"/p", std::string(kMaxStartMessage, 'a')}, "/"};
  EXPECT_FALSE(encode_start_message(huge)) << "a second start cannot send more than the bound";
}

// What may follow the items is one token part, whole and well formed; anything else refuses the
// message as a whole, as any other malformed frame is refused.
TEST(StartMessage, RefusesAnythingButATokenAfterTheItems) {
  const std::string items = *encode_start_message({{"/p"}, "/"});
  auto part = [](std::uint32_t tag, std::uint32_t length, std::string_view token) {
    std::string out;
    for (std::uint32_t v : {tag, length}) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    }
    return out + std::string(token);
  };
  struct Case {
    const char* name;
    std::string tail;
  };
  const Case cases[] = {
      {"another tag", part(kActivationTokenTag + 1, 3, "abc")},
      {"a length beyond the body", part(kActivationTokenTag, 4, "abc")},
      {"a length short of the body", part(kActivationTokenTag, 2, "abc")},
      {"only the tag", part(kActivationTokenTag, 0, "").substr(0, 4)},
      {"an empty token", part(kActivationTokenTag, 0, "")},
      {"a space", part(kActivationTokenTag, 3, "a c")},
      {"a line break", part(kActivationTokenTag, 3, "a\nc")},
      {"a byte beyond ASCII", part(kActivationTokenTag, 4, "a\xd1\x8f")},
      {"one byte over the bound",
       part(kActivationTokenTag, kMaxActivationToken + 1, std::string(kMaxActivationToken + 1, 'a'))},
      {"two token parts", part(kActivationTokenTag, 1, "a") + part(kActivationTokenTag, 1, "b")},
  };
  ASSERT_TRUE(decode_start_message(items + part(kActivationTokenTag, 3, "abc")));
  for (const auto& c : cases) EXPECT_FALSE(decode_start_message(items + c.tail)) << c.name;

  for (const char* bad : {"with space", "tab\there", "\xd1\x8f"}) {
    EXPECT_FALSE(encode_start_message({{"/p"}, "/", bad})) << "a token that is none is not sent: " << bad;
  }
}

TEST(SingleInstance, SecondStartHandsItsCommandLineToTheFirst) {
  TempDir dir;
  std::promise<StartMessage> received;
  auto first = SingleInstance::acquire(places(dir), "app", {{"/p"}, "/"},
                                       [&](StartMessage m) { received.set_value(std::move(m)); });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(first.value()));

  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "app.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";

  StartMessage second{{"/p", "pelmoran://signin?code=x"}, "/home", "launcher-7_TIME42"};
  auto outcome = SingleInstance::acquire(places(dir), "app", second, nullptr);
  ASSERT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(outcome.value()));
  auto fut = received.get_future();
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(fut.get(), second);

  // Once the first instance is gone, the next start is the first again.
  std::get<std::unique_ptr<SingleInstance>>(first.value()).reset();
  auto again = SingleInstance::acquire(places(dir), "app", {{"/p"}, "/"}, nullptr);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(again.value()));
}

int connect_raw(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// A running copy of an earlier version knows no token part and drops such a frame unanswered:
// the second start then hands over the rest, which brings that copy's window back as before.
// A copy of an earlier version cannot read the token's part and closes without a receipt: it gets
// the command line again without the token. Any other refusal is not retried, so a copy that did
// take the line is never handed it twice.
TEST(SingleInstance, OnlyACopyThatClosedUnansweredGetsTheCommandLineAgainWithoutTheToken) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool older;  // decodes only frames without a token, and closes unanswered on others
    int frames;  // how many the second start sent
    bool handed_off;
  };
  const Case cases[] = {
      {"an earlier version", true, 2, true},
      {"a copy that answers with something else than the receipt", false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const int lock_fd = ::open((dir.path() / "app.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir.path() / "app.sock").c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 4), 0);

    std::vector<StartMessage> taken;
    int frames = 0;
    std::thread running([&] {
      timeval limit{30, 0};  // a frame that never comes ends the wait instead of the test
      ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      while (taken.empty() && (c.older || frames == 0)) {
        const int peer = ::accept(server, nullptr, nullptr);
        if (peer < 0) return;
        ++frames;
        unsigned char header[4] = {};
        std::string body;
        if (::recv(peer, header, 4, MSG_WAITALL) == 4) {
          body.resize(header[0] | header[1] << 8 | header[2] << 16 | std::size_t(header[3]) << 24);
          ::recv(peer, body.data(), body.size(), MSG_WAITALL);
        }
        auto message = decode_start_message(body);
        if (!c.older) {
          ::send(peer, "\x02", 1, MSG_NOSIGNAL);
        } else if (message && message->activation_token.empty()) {  // all an earlier version decodes
          ::send(peer, "\x01", 1, MSG_NOSIGNAL);
          taken.push_back(*message);
        }
        ::close(peer);
      }
    });

    const StartMessage second{{"/p", "pelmoran://signin?code=old"}, "/", "launcher-7_TIME42"};
    auto outcome = SingleInstance::acquire(places(dir), "app", second, nullptr);
    running.join();
    // A connection still waiting in the backlog was a frame sent again.
    ::fcntl(server, F_SETFL, O_NONBLOCK);
    for (int peer; (peer = ::accept(server, nullptr, nullptr)) >= 0; ::close(peer)) ++frames;
    ::close(server);
    ::close(lock_fd);
    EXPECT_EQ(frames, c.frames);
    ASSERT_EQ(static_cast<bool>(outcome), c.handed_off) << (outcome ? std::string() : outcome.error().text());
    if (!c.handed_off) continue;
    EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(outcome.value()));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], (StartMessage{second.args, second.cwd}));
  }
}

// A copy killed a moment ago still holds its locks and its socket until its last thread has
// ended, and answers nothing: the start that meets it takes its place once it lets go, in whichever
// order the two are closed, and a later start hands its command line to the new copy. The same for
// a copy of an earlier version, which holds only the runtime folder's lock.
TEST(SingleInstance, AStartThatMeetsAnEndingCopyTakesItsPlace) {
  using namespace std::chrono_literals;
  for (const bool earlier_version : {false, true}) {
    for (const bool socket_first : {true, false}) {
      SCOPED_TRACE(earlier_version ? "a copy of an earlier version" : "a copy of this version");
      SCOPED_TRACE(socket_first ? "the socket closed first" : "the locks let go first");
      TempDir dir;
      int lock_fd = ::open((dir.path() / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
      int profile_fd = -1;
      if (!earlier_version) {
        profile_fd = ::open(places(dir).profile_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(profile_fd, LOCK_EX | LOCK_NB), 0);
        const std::string named = (dir.path() / "app.sock").string() + "\n";
        ASSERT_EQ(::write(profile_fd, named.data(), named.size()), static_cast<ssize_t>(named.size()));
      }
      int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, (dir.path() / "app.sock").c_str());
      ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ASSERT_EQ(::listen(server, 4), 0);

      // The copy ends once the start is connected and waits for a receipt that never comes.
      std::thread ending([&] {
        pollfd pending{server, POLLIN, 0};
        ::poll(&pending, 1, 60'000);
        const auto close_fd = [](int& fd) {
          if (fd >= 0) ::close(fd);
          fd = -1;
        };
        if (socket_first) close_fd(server);
        close_fd(lock_fd);
        close_fd(profile_fd);
        close_fd(server);
      });
      std::promise<StartMessage> received;
      auto outcome = SingleInstance::acquire(places(dir), "app", {{"/p"}, "/"},
                                             [&](StartMessage m) { received.set_value(std::move(m)); });
      ending.join();
      ASSERT_TRUE(outcome) << outcome.error().text();
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(outcome.value()));

      const StartMessage later{{"/p", "pelmoran://signin?code=later"}, "/"};
      auto handed = SingleInstance::acquire(places(dir), "app", later, nullptr);
      ASSERT_TRUE(handed) << handed.error().text();
      EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(handed.value()));
      auto got = received.get_future();
      ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
      EXPECT_EQ(got.get(), later);
    }
  }
}

// One launcher per profile, whichever runtime folder a start sees (its own, none and the cache's
// fallback, another user's): each later start finds the running one through the profile's lock,
// and listens nowhere itself. Once the first has ended, the next start is the first, wherever it
// listens.
TEST(SingleInstance, OneLauncherPerProfileWhicheverRuntimeFolderAStartSees) {
  using namespace std::chrono_literals;
  TempDir dir;
  const fs::path lock = dir.path() / "profile" / "instance.lock";
  fs::create_directories(lock.parent_path());
  const auto runtime = [&](const char* name) {
    fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    return folder;
  };
  std::vector<StartMessage> received;
  std::mutex mutex;
  std::condition_variable arrived;
  auto first = SingleInstance::acquire({lock, runtime("run")}, "app", {{"/p"}, "/"}, [&](StartMessage m) {
    std::lock_guard held(mutex);
    received.push_back(std::move(m));
    arrived.notify_all();
  });
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(first.value()));
  EXPECT_EQ(std::get<std::unique_ptr<SingleInstance>>(first.value())->without_profile_lock(), "");

  std::vector<StartMessage> sent;
  for (const char* elsewhere : {"cache-run", "other-run"}) {
    SCOPED_TRACE(elsewhere);
    sent.push_back({{"/p", std::string("pelmoran://signin?code=") + elsewhere}, "/"});
    auto outcome = SingleInstance::acquire({lock, runtime(elsewhere)}, "app", sent.back(), nullptr);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(outcome.value()));
    EXPECT_FALSE(fs::exists(dir.path() / elsewhere / "app.sock")) << "a second start listens nowhere";
  }
  {
    std::unique_lock held(mutex);
    ASSERT_TRUE(arrived.wait_for(held, 30s, [&] { return received.size() == sent.size(); }));
    EXPECT_EQ(received, sent);
  }

  std::get<std::unique_ptr<SingleInstance>>(first.value()).reset();
  auto next = SingleInstance::acquire({lock, runtime("cache-run")}, "app", {{"/p"}, "/"}, nullptr);
  ASSERT_TRUE(next) << next.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(next.value()));
  auto handed = SingleInstance::acquire({lock, runtime("run")}, "app", {{"/p"}, "/"}, nullptr);
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(handed.value()));
}

// A profile whose lock cannot be had never stops a start: a lock that a start as root left with the
// player's home, a folder closed to writing, a lock that is a folder or a link, no profile folder.
// The runtime folder's lock alone then keeps one launcher there, and the start says why it holds
// no profile lock.
TEST(SingleInstance, AProfileLockThatCannotBeHadLeavesTheRuntimeFoldersLockAlone) {
  using namespace std::chrono_literals;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kPlayer = 65534;
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& profile)> make;  // the lock's path
    bool as_player;
    std::string why;
  };
  const Case cases[] = {
      {"a lock left by a start as root",
       [](const fs::path& profile) {
         const fs::path lock = profile / "instance.lock";
         ::close(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         return lock;
       },
       true, "Permission denied"},
      {"a folder closed to writing, no lock yet",
       [](const fs::path& profile) {
         ::chmod(profile.c_str(), 0555);
         return profile / "instance.lock";
       },
       true, "Permission denied"},
      {"a lock that is a folder",
       [](const fs::path& profile) {
         fs::create_directory(profile / "instance.lock");
         return profile / "instance.lock";
       },
       false, "Is a directory"},
      {"a lock that is a link",
       [](const fs::path& profile) {
         fs::create_symlink(profile / "elsewhere", profile / "instance.lock");
         return profile / "instance.lock";
       },
       false, "Too many levels of symbolic links"},
      {"no profile folder", [](const fs::path&) { return fs::path(); }, false, "no profile folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);  // the player reaches the folders below
    const fs::path profile = dir.path() / "profile";
    const fs::path runtime = dir.path() / "run";
    fs::create_directories(profile);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    if (c.as_player) {
      ASSERT_EQ(::chown(profile.c_str(), kPlayer, kPlayer), 0);
      ASSERT_EQ(::chown(runtime.c_str(), kPlayer, kPlayer), 0);
    }
    const fs::path lock = c.make(profile);

    ports::testing::ActingAs player(c.as_player ? kPlayer : ::geteuid());
    ASSERT_TRUE(!c.as_player || player.acting());
    std::promise<StartMessage> received;
    auto first = SingleInstance::acquire({lock, runtime}, "app", {{"/p"}, "/"},
                                         [&](StartMessage m) { received.set_value(std::move(m)); });
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(first.value()));
    const auto& running = *std::get<std::unique_ptr<SingleInstance>>(first.value());
    EXPECT_NE(running.without_profile_lock().find(c.why), std::string::npos) << running.without_profile_lock();

    const StartMessage second{{"/p", "pelmoran://signin?code=a"}, "/"};
    auto handed = SingleInstance::acquire({lock, runtime}, "app", second, nullptr);
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(handed.value()));
    auto message = received.get_future();
    ASSERT_EQ(message.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(message.get(), second);
    std::get<std::unique_ptr<SingleInstance>>(first.value()).reset();
    if (c.as_player) ::chmod(profile.c_str(), 0755);
  }
}

// Two starts at once: the one that took the profile's lock names its socket only once it listens;
// the other waits for that, and is not sent to a socket the lock named before.
TEST(SingleInstance, AStartWaitsForTheHolderToNameItsSocket) {
  using namespace std::chrono_literals;
  TempDir dir;
  const fs::path lock = places(dir).profile_lock;
  const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir.path() / "late.sock").c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 4), 0);

  std::optional<StartMessage> taken;
  std::thread holding([&] {
    // Still starting, it names nothing until the other start has the lock file open too.
    const auto opened_twice = [&] {
      int count = 0;
      for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == lock) ++count;
      }
      return count >= 2;
    };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!opened_twice() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    const std::string named = (dir.path() / "late.sock").string() + "\n";
    (void)!::write(holder, named.data(), named.size());
    timeval limit{30, 0};
    ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const int peer = ::accept(server, nullptr, nullptr);
    if (peer < 0) return;
    unsigned char header[4] = {};
    std::string body;
    if (::recv(peer, header, 4, MSG_WAITALL) == 4) {
      body.resize(header[0] | header[1] << 8 | header[2] << 16 | std::size_t(header[3]) << 24);
      ::recv(peer, body.data(), body.size(), MSG_WAITALL);
    }
    taken = decode_start_message(body);
    if (taken) ::send(peer, "\x01", 1, MSG_NOSIGNAL);
    ::close(peer);
  });
  const StartMessage second{{"/p", "pelmoran://signin?code=early"}, "/"};
  auto outcome = SingleInstance::acquire(places(dir), "app", second, nullptr);
  holding.join();
  ::close(server);
  ::close(holder);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(outcome.value()));
  EXPECT_EQ(taken, second);
  EXPECT_FALSE(fs::exists(dir.path() / "app.sock"));
}

class ActivationToken : public shell::testing::XdgTestEnv {
 protected:
  void SetUp() override {
    XdgTestEnv::SetUp();
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const char* value = std::getenv(name);
      kept_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : kept_) value ? set_env(name, *value) : unset_env(name);
    XdgTestEnv::TearDown();
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> kept_;
};

TEST_F(ActivationToken, TheWaylandTokenElseTheStartupIdElseNone) {
  struct Case {
    const char* name;
    const char* wayland;  // nullptr: unset
    const char* startup_id;
    const char* expected;
  };
  const Case cases[] = {
      {"both", "wl-token-1", "host-5_TIME77", "wl-token-1"},
      {"a startup id only", nullptr, "host-5_TIME77", "host-5_TIME77"},
      {"a Wayland token that is none", "two words", "host-5_TIME77", "host-5_TIME77"},
      {"an empty Wayland token", "", "host-5_TIME77", "host-5_TIME77"},
      {"nothing usable", "a\tb", "", ""},
      {"neither", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    c.wayland ? set_env("XDG_ACTIVATION_TOKEN", c.wayland) : unset_env("XDG_ACTIVATION_TOKEN");
    c.startup_id ? set_env("DESKTOP_STARTUP_ID", c.startup_id) : unset_env("DESKTOP_STARTUP_ID");
    EXPECT_EQ(activation_token_from_environment(), c.expected) << c.name;
  }
}

TEST(SingleInstance, PeersThatSayNothingDoNotHoldUpASecondStart) {
  using namespace std::chrono_literals;
  const std::string half_header("\x10\x00", 2);
  const std::string partial_body = with_length(*encode_start_message({{"/p", "pelmoran://x"}, "/"})).substr(0, 9);
  struct Case {
    const char* name;
    int idle;             // connections that send nothing
    std::string started;  // what one more sends before it stops
  };
  const Case cases[] = {
      {"four idle peers", 4, ""},
      {"a peer stopped inside the length", 0, half_header},
      {"a peer stopped inside the body", 3, partial_body},
      {"more idle peers than are served at once", 40, ""},
  };
  core::testing::run_with_deadline(60s, [&] {
    for (const auto& c : cases) {
      TempDir dir;
      std::promise<StartMessage> received;
      // Silent peers keep their place for the whole test: the second start gets through beside
      // them, not after they have been dropped.
      auto first = SingleInstance::acquire(
          places(dir), "app", {{"/p"}, "/"}, [&](StartMessage m) { received.set_value(std::move(m)); }, 1h);
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(first.value())) << c.name;
      std::vector<int> peers;
      for (int i = 0; i < c.idle; ++i) peers.push_back(connect_raw(dir.path() / "app.sock"));
      if (!c.started.empty()) {
        peers.push_back(connect_raw(dir.path() / "app.sock"));
        ASSERT_EQ(::send(peers.back(), c.started.data(), c.started.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.started.size()));
      }

      const StartMessage second{{"/p", "pelmoran://signin?code=side"}, "/"};
      auto outcome = SingleInstance::acquire(places(dir), "app", second, nullptr);
      ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
      EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOff>(outcome.value())) << c.name;
      auto got = received.get_future();
      ASSERT_EQ(got.wait_for(5s), std::future_status::ready) << c.name;
      EXPECT_EQ(got.get(), second) << c.name;
      for (int fd : peers) ::close(fd);
    }
  });
}

TEST(SingleInstance, APeerThatSaysNothingIsClosedAfterItsLimit) {
  using namespace std::chrono_literals;
  TempDir dir;
  auto first = SingleInstance::acquire(places(dir), "app", {{"/p"}, "/"}, nullptr, 50ms);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(first.value()));
  const int fd = connect_raw(dir.path() / "app.sock");
  timeval limit{30, 0};  // a peer kept for ever would end this wait with EAGAIN instead
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed without a receipt";
  ::close(fd);
}

TEST(SingleInstance, OversizedFrameIsDroppedUnanswered) {
  TempDir dir;
  int calls = 0;
  auto first = SingleInstance::acquire(places(dir), "app", {{"/p"}, "/"}, [&](StartMessage) { ++calls; });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(first.value()));

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir.path() / "app.sock").c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string frame = with_length(std::string(kMaxStartMessage + 1, 'a'));
  ::send(fd, frame.data(), 4, MSG_NOSIGNAL);
  char answer = 0;
  EXPECT_LE(::recv(fd, &answer, 1, 0), 0) << "closed without a receipt";
  ::close(fd);
  std::get<std::unique_ptr<SingleInstance>>(first.value()).reset();  // joins the listener
  EXPECT_EQ(calls, 0);
}

TEST(SingleInstance, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  int calls = 0;
  auto first = SingleInstance::acquire(places(dir), "app", {{"/p"}, "/"}, [&](StartMessage) { ++calls; });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(first.value()));
  fs::path sock = dir.path() / "app.sock";
  ::chmod(sock.c_str(), 0666);  // let the other user reach the peer check itself

  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sock.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    std::string frame = with_length(*encode_start_message({{"/p", "pelmoran://x"}, "/"}));
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char answer = 0;
    ::alarm(10);  // a peer kept open for ever ends the child by SIGALRM instead of hanging the test
    ::_exit(::recv(fd, &answer, 1, 0) <= 0 ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's message must get no receipt";
  std::get<std::unique_ptr<SingleInstance>>(first.value()).reset();
  EXPECT_EQ(calls, 0);
}

class InstanceDir : public shell::testing::XdgTestEnv {};

TEST_F(InstanceDir, RuntimeFolderElseAPrivateOneUnderTheUsersCache) {
  const fs::path runtime = root_ / "run";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  set_env("XDG_RUNTIME_DIR", runtime.string());
  EXPECT_EQ(instance_dir().value(), runtime);

  // Without a runtime folder of this user's own, not a shared place such as /tmp that another
  // user could take first.
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const fs::path link = root_ / "run-link";
  fs::create_directory_symlink(runtime, link);
  const fs::path fallback = cache_home() / "com.pelmoran.launcher" / "run";
  for (const std::string unusable : {"", "relative/run", "/nonexistent/run", shared.c_str(), link.c_str()}) {
    set_env("XDG_RUNTIME_DIR", unusable);
    const auto dir = instance_dir();
    ASSERT_TRUE(dir) << unusable << ": " << dir.error();
    EXPECT_EQ(dir.value(), fallback) << unusable;
  }
  if (::geteuid() == 0) {
    const fs::path others = root_ / "others";
    fs::create_directories(others);
    ::chmod(others.c_str(), 0700);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    set_env("XDG_RUNTIME_DIR", others.string());
    EXPECT_EQ(instance_dir().value(), fallback) << "another user's private folder";
  }
  unset_env("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance_dir().value(), fallback);
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // One that is not private is refused, never used.
  ::chmod(fallback.c_str(), 0755);
  const auto refused = instance_dir();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("not a private folder of this user"), std::string::npos);

  unset_env("HOME");
  unset_env("XDG_CACHE_HOME");
  EXPECT_FALSE(instance_dir());
}

// The profile's lock lies beside its settings, whatever runtime folder the start sees.
TEST_F(InstanceDir, TheProfilesLockLiesBesideItsSettings) {
  const auto lock = profile_lock_file();
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_EQ(lock.value(), settings_file().parent_path() / "instance.lock");
  EXPECT_TRUE(fs::is_directory(lock.value().parent_path())) << "made when missing";
  unset_env("HOME");
  unset_env("XDG_CONFIG_HOME");
  EXPECT_FALSE(profile_lock_file());
}

// A runtime folder shared by every user, where another user's launcher holds the lock: this
// user's launcher starts all the same, in a folder of its own.
TEST_F(InstanceDir, AnotherUsersLockInASharedRuntimeFolderDoesNotStopTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold a lock as another user";
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  ::chmod(root_.c_str(), 0755);  // the other user reaches the shared folder
  set_env("XDG_RUNTIME_DIR", shared.string());

  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int lock = ::open((shared / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) ::_exit(11);
    (void)!::write(ready[1], "r", 1);
    char byte;
    (void)!::read(done[0], &byte, 1);  // holds the lock until the test ends (or dies)
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user could not take the lock";
  struct stat st {};
  ASSERT_EQ(::stat((shared / "app.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);

  const auto dir = instance_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir.value(), cache_home() / "com.pelmoran.launcher" / "run");
  auto started =
      SingleInstance::acquire({root_ / "profile.lock", dir.value()}, "app", {{"/p"}, "/"}, [](StartMessage) {});
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(started.value()));

  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(other, &status, 0);
}

}  // namespace
}  // namespace pelmoran::host

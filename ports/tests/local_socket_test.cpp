#include "ports/local_socket.h"

#include <sys/stat.h>

#include <cerrno>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/tests/fixture_support.h"

namespace pelmoran::ports {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LocalSocket, PrivateListenerAndARoundTrip) {
  core::testing::TempDir dir;
  const auto path = dir.path() / "app.sock";
  auto listener = LocalListener::listen_local(path);
  ASSERT_TRUE(listener) << listener.error().text();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";

  auto client = connect_local(path, 2s);
  ASSERT_TRUE(client) << client.error().text();
  auto served = listener->accept(Clock::now() + 5s);
  ASSERT_TRUE(served);
  EXPECT_TRUE(served->peer_is_same_user());

  ASSERT_TRUE(client->send_all("hello", Clock::now() + 2s));
  client->finish_sending();
  char got[5] = {};
  ASSERT_TRUE(served->receive_exact(got, sizeof got, Clock::now() + 2s));
  EXPECT_EQ(std::string(got, sizeof got), "hello");
  EXPECT_EQ(served->receive(got, sizeof got, Clock::now() + 2s), std::optional<std::size_t>(0)) << "end of stream";

  listener->close();
  EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file goes with the listener";
  EXPECT_EQ(connect_local(dir.path() / "missing.sock", 1s).error(), Error::io(ENOENT));
}

TEST(LocalSocket, EveryWaitEndsAtItsDeadline) {
  auto listener = LocalListener::listen_loopback();
  ASSERT_TRUE(listener);
  EXPECT_GT(listener->port(), 0u);
  // Nobody connects, nobody sends: both waits give up at their deadline.
  EXPECT_FALSE(listener->accept(Clock::now() + 50ms));

  core::testing::TempDir dir;
  auto local = LocalListener::listen_local(dir.path() / "quiet.sock");
  ASSERT_TRUE(local);
  auto client = connect_local(dir.path() / "quiet.sock", 2s);
  ASSERT_TRUE(client);
  char byte = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(client->receive(&byte, 1, start + 50ms));
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(LocalSocket, InterruptEndsAWaitingAccept) {
  // Waits without a deadline: a broken interrupt could only show as a hang.
  core::testing::run_with_deadline(10s, [] {
    auto listener = LocalListener::listen_loopback();
    ASSERT_TRUE(listener);
    auto waiting = std::async(std::launch::async, [&] { return listener->accept(Deadline::max()).has_value(); });
    std::this_thread::yield();
    listener->interrupt();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "accept did not return";
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(listener->accept(Deadline::max())) << "and every later accept returns at once";
  });
}

// While the listener's backlog is full a connect waits for room until its timeout, and is then
// refused as a timeout; once the listener takes one, the next connect goes through.
TEST(LocalSocket, AFullBacklogIsATimeoutNotAStranger) {
  core::testing::TempDir dir;
  const auto path = dir.path() / "busy.sock";
  auto listener = LocalListener::listen_local(path);
  ASSERT_TRUE(listener);
  std::vector<LocalStream> queued;
  std::optional<Error> refused;
  core::testing::run_with_deadline(20s, [&] {
    while (!refused && queued.size() < 200) {
      auto client = connect_local(path, 50ms);
      if (client) {
        queued.push_back(std::move(*client));
      } else {
        refused = client.error();
      }
    }
  });
  ASSERT_TRUE(refused) << "the backlog never filled";
  EXPECT_EQ(refused->os_error(), ETIMEDOUT) << refused->text();

  ASSERT_TRUE(listener->accept(Clock::now() + 5s));
  auto next = connect_local(path, 2s);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_TRUE(next->send_all("x", Clock::now() + 2s)) << "the stream is usable";
}

// One wait over a listener and several connections names exactly those that can be read, and
// gives up at its deadline when none can.
TEST(LocalSocket, OneWaitOverManyPeersNamesTheReadyOnes) {
  core::testing::TempDir dir;
  auto listener = LocalListener::listen_local(dir.path() / "many.sock");
  ASSERT_TRUE(listener);
  std::vector<LocalStream> clients;
  std::vector<LocalStream> served;
  for (int i = 0; i < 3; ++i) {
    auto client = connect_local(dir.path() / "many.sock", 2s);
    ASSERT_TRUE(client);
    clients.push_back(std::move(*client));
    auto accepted = listener->accept(Clock::now() + 5s);
    ASSERT_TRUE(accepted);
    served.push_back(std::move(*accepted));
  }
  const std::vector<const LocalStream*> streams = {&served[0], &served[1], &served[2]};

  const auto start = Clock::now();
  auto ready = wait_readable(&*listener, streams, start + 50ms);
  EXPECT_EQ(ready.streams, std::vector<bool>({false, false, false}));
  EXPECT_FALSE(ready.listener);
  EXPECT_LT(Clock::now() - start, 5s);

  ASSERT_TRUE(clients[1].send_all("x", Clock::now() + 2s));
  clients[2].finish_sending();  // the end of a stream can be read too
  auto late = connect_local(dir.path() / "many.sock", 2s);
  ASSERT_TRUE(late);
  // A Unix socket delivers within the sending call: all of it is there for one wait.
  ready = wait_readable(&*listener, streams, Clock::now() + 5s);
  EXPECT_TRUE(ready.listener);
  EXPECT_EQ(ready.streams, std::vector<bool>({false, true, true}));

  // Without a listener (or once it is closed) only the connections count.
  listener->close();
  ready = wait_readable(&*listener, std::span(streams).first(1), Clock::now() + 20ms);
  EXPECT_FALSE(ready.listener);
  ready = wait_readable(nullptr, streams, Clock::now() + 5s);
  EXPECT_EQ(ready.streams, std::vector<bool>({false, true, true}));
}

}  // namespace
}  // namespace pelmoran::ports

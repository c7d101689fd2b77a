/*
 * Tests PresenceClient against a FakeDiscord listening on discord-ipc-N sockets in a TempDir. Each
 * test builds options whose socket folder is that TempDir and whose clock is a shared Clock the
 * test can move, then feeds commands to client.handle and checks both the returned Outcome and the
 * frames the fake recorded. Nonces are checked as fresh UUID v4 values and then masked, so
 * payloads can be compared byte for byte. Parameterised suites cover which socket index is chosen
 * and which handshake replies count as connected.
 */
#include "discord/ipc_client.h"

#include <map>
#include <memory>
#include <regex>
#include <set>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "discord/tests/fake_discord_support.h"

namespace pelmoran::discord {
namespace {

using test::FakeDiscord;
using test::Frame;
using test::TempDir;
using Outcome = PresenceClient::Outcome;

constexpr const char* kAppId = "1234567890123456789";
// Lowercase hex with version nibble 4 and a variant nibble of 8, 9, a or b; regex_match needs the
// whole string to fit.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Shared by pointer between the test and the now_seconds callback, so setting now changes what the
// client reads on its next command.
struct Clock {
  std::int64_t now = 0;
};

// socket_dir and now_seconds are callbacks read by the client; capturing the shared_ptr keeps the
// Clock alive for as long as the client holds the options.
PresenceOptions options_for(const TempDir& dir, const std::shared_ptr<Clock>& clock,
                            std::chrono::milliseconds io_timeout = std::chrono::seconds(5)) {
  PresenceOptions options;
  options.application_id = kAppId;
  options.socket_dir = [path = dir.path()] { return path; };
  options.now_seconds = [clock] { return clock->now; };
  options.io_timeout = io_timeout;
  return options;
}

// The payload with its nonce replaced by "N", after checking that it is a fresh UUID v4.
std::string masked(const Frame& frame, std::set<std::string>* seen = nullptr) {
  // Only the first nonce is checked for format and uniqueness, but regex_replace masks every
  // match.
  static const std::regex nonce(R"re("nonce":"([^"]*)")re");
  std::smatch match;
  // A payload without a nonce, such as the handshake, comes back unchanged.
  if (!std::regex_search(frame.payload, match, nonce)) return frame.payload;
  const std::string value = match[1];
  EXPECT_TRUE(std::regex_match(value, kUuidV4)) << value;
  if (seen != nullptr) {
    // insert(...).second is false when this nonce was already in the set.
    EXPECT_TRUE(seen->insert(value).second) << "nonce reused: " << value;
  }
  return std::regex_replace(frame.payload, nonce, R"("nonce":"N")");
}

std::int64_t start_of(const Frame& frame) {
  // Throws if the payload is not JSON; a missing path yields null, and converting that to an
  // integer throws.
  return nlohmann::json::parse(frame.payload)["args"]["activity"]["timestamps"]["start"];
}

std::string pid_text() { return std::to_string(getpid()); }

TEST(PresenceFrames, HandshakeSetAndClearByteForByte) {
  TempDir dir;
  FakeDiscord discord(dir.socket(0));
  auto clock = std::make_shared<Clock>(Clock{1700000000});
  PresenceClient client(options_for(dir, clock));

  // The first command opens connection 0, so its frames are the handshake followed by this Clear.
  EXPECT_EQ(client.handle(PresenceCommand::clear()), Outcome::Sent);  // connects by itself
  EXPECT_EQ(client.handle(PresenceCommand::set("Играет в \"Тест\"\n\x01", "Pelmoran", false)), Outcome::Sent);
  EXPECT_EQ(client.handle(PresenceCommand::clear()), Outcome::Sent);

  // Four frames: handshake (op 0), then three op 1 frames, one for each command.
  const std::vector<Frame> frames = discord.wait_frames(0, 4);
  ASSERT_EQ(frames.size(), 4u);
  std::set<std::string> nonces;
  EXPECT_EQ(frames[0].op, 0u);
  EXPECT_EQ(frames[0].payload, R"({"client_id":"1234567890123456789","v":1})");
  const std::string clear =
      R"({"args":{"activity":null,"pid":)" + pid_text() + R"(},"cmd":"SET_ACTIVITY","nonce":"N"})";
  EXPECT_EQ(frames[1].op, 1u);
  EXPECT_EQ(masked(frames[1], &nonces), clear);
  EXPECT_EQ(frames[2].op, 1u);
  EXPECT_EQ(masked(frames[2], &nonces),
            R"({"args":{"activity":{"assets":{"large_image":"logo","large_text":"Pelmoran"},)"
            R"("details":"Играет в \"Тест\"\n\u0001","state":"Pelmoran",)"
            R"("timestamps":{"start":1700000000}},"pid":)" +
                pid_text() + R"(},"cmd":"SET_ACTIVITY","nonce":"N"})");
  EXPECT_EQ(frames[3].op, 1u);
  EXPECT_EQ(masked(frames[3], &nonces), clear);
}

TEST(PresenceFrames, EveryFrameHeaderIsLittleEndianOpAndLength) {
  // Header is op then payload length, each four bytes little-endian: Close is 2 and "{}" has
  // length 2, giving 02 00 00 00 02 00 00 00 then the payload, ten bytes in all.
  EXPECT_EQ(encode_frame(IpcOp::Close, "{}"), std::string("\x02\0\0\0\x02\0\0\0{}", 10));
  // Length 0x0102 encodes as bytes 02 01 00 00, so the low byte comes first.
  const std::string big(0x0102, 'x');
  EXPECT_EQ(encode_frame(IpcOp::Frame, big).substr(0, 8), std::string("\x01\0\0\0\x02\x01\0\0", 8));
}

TEST(PresenceFrames, NoncesAreFreshVersion4Uuids) {
  std::set<std::string> seen;
  // 1000 draws must all match the v4 format and contain no duplicate.
  for (int i = 0; i < 1000; ++i) {
    const std::string nonce = new_nonce();
    ASSERT_TRUE(std::regex_match(nonce, kUuidV4)) << nonce;
    ASSERT_TRUE(seen.insert(nonce).second);
  }
}

// Which discord-ipc-N the client picks, given what lies in the folder.
struct SocketCase {
  const char* name;
  std::vector<int> live;
  std::vector<int> stale;        // socket file, nobody listening
  std::vector<int> plain_files;  // not a socket at all
  // Index of the one live peer expected to get a connection.
  int expected;                  // -1: nothing to connect to
};

void PrintTo(const SocketCase& c, std::ostream* os) { *os << c.name; }

class SocketOrderTest : public ::testing::TestWithParam<SocketCase> {};

TEST_P(SocketOrderTest, FirstSocketThatOpensIsUsed) {
  const SocketCase& c = GetParam();
  TempDir dir;
  std::map<int, std::unique_ptr<FakeDiscord>> peers;
  for (int i : c.live) peers[i] = std::make_unique<FakeDiscord>(dir.socket(i));
  for (int i : c.stale) test::make_stale_socket(dir.socket(i));
  for (int i : c.plain_files) {
    // An ordinary empty file carrying the socket's name.
    const int fd = open(dir.socket(i).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    close(fd);
  }
  PresenceClient client(options_for(dir, std::make_shared<Clock>(Clock{100})));

  // No live socket that accepts means NoConnection; otherwise the Set goes out over the chosen
  // socket.
  EXPECT_EQ(client.handle(PresenceCommand::set("d", "s", true)),
            c.expected < 0 ? Outcome::NoConnection : Outcome::Sent);
  for (auto& [index, peer] : peers) {
    // Exactly one peer, the expected one, is connected to; every other live peer sees no
    // connection at all.
    EXPECT_EQ(peer->connections(), index == c.expected ? 1u : 0u) << "discord-ipc-" << index;
  }
}

// Indices 0 to 9 are tried in ascending order: ZeroBeforeOne picks 0, a peer at 10 alone gives
// NoConnection, and stale sockets or plain files at lower indices are passed over.
INSTANTIATE_TEST_SUITE_P(Folders, SocketOrderTest,
                         ::testing::Values(SocketCase{"Nothing", {}, {}, {}, -1},
                                           SocketCase{"ZeroBeforeOne", {0, 1}, {}, {}, 0},
                                           SocketCase{"OnlyOne", {1}, {}, {}, 1},
                                           SocketCase{"OnlyNine", {9}, {}, {}, 9},
                                           SocketCase{"TenIsNeverTried", {10}, {}, {}, -1},
                                           SocketCase{"StaleZeroSkipped", {2}, {0, 1}, {}, 2},
                                           SocketCase{"PlainFileSkipped", {3}, {}, {0}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresenceSocket, SocketOfAnotherUserIsSkipped) {
  // Only root can drop to another uid in the child to own socket 0.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  TempDir dir;
  // Open to all so that the child, once it is no longer root, can bind its socket inside the
  // folder.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  FakeDiscord ours(dir.socket(1));

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, dir.socket(0).c_str());
  // ready tells the parent the other user's listener is up; hold keeps the child alive until the
  // parent closes its write end.
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // only async-signal-safe calls from here on
    close(hold[1]);
    // Group first, then user: after setuid the process could no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(2);
    (void)!write(ready[1], "r", 1);
    char c;
    (void)!read(hold[0], &c, 1);  // until the parent is done
    _exit(0);
  }
  // Closing the unused ends makes reads see end of file: the child's read on hold returns once the
  // parent closes hold[1], and the parent's read on ready returns 0 if the child exits before
  // writing.
  close(hold[0]);
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the other user's listener did not start";

  PresenceClient client(options_for(dir, std::make_shared<Clock>(Clock{100})));
  // With socket 0 owned by another user, the client is expected to end up on ours at index 1.
  EXPECT_EQ(client.handle(PresenceCommand::set("d", "s", true)), Outcome::Sent);
  EXPECT_EQ(ours.connections(), 1u);

  // Lets the child's blocked read return so that it exits with status 0.
  close(hold[1]);
  close(ready[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PresenceConnection, ReconnectsOnTheCommandAfterABrokenConnection) {
  TempDir dir;
  FakeDiscord discord(dir.socket(0));
  PresenceClient client(options_for(dir, std::make_shared<Clock>(Clock{100})));

  ASSERT_EQ(client.handle(PresenceCommand::set("A", "s", true)), Outcome::Sent);
  // Handshake plus the Set A on connection 0.
  ASSERT_EQ(discord.wait_frames(0, 2).size(), 2u);
  discord.drop(0);

  // The first write after the drop fails, and the command is reported rather than resent.
  EXPECT_EQ(client.handle(PresenceCommand::set("B", "s", false)), Outcome::WriteFailed);
  // The broken connection is forgotten: the next command opens a new one, with its own handshake.
  EXPECT_EQ(client.handle(PresenceCommand::set("C", "s", false)), Outcome::Sent);

  // Connection 1 holds its own handshake (op 0) and then C.
  const std::vector<Frame> second = discord.wait_frames(1, 2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].op, 0u);
  EXPECT_NE(second[1].payload.find(R"("details":"C")"), std::string::npos);
  EXPECT_EQ(discord.frames(0).size(), 2u);  // B went nowhere: it is not retried
}

// Both commands are dropped with NoConnection because no socket exists yet; Discord appears only
// afterwards.
TEST(PresenceConnection, CommandsWithoutDiscordAreDroppedUntilItAppears) {
  TempDir dir;
  auto clock = std::make_shared<Clock>(Clock{500});
  PresenceClient client(options_for(dir, clock));

  EXPECT_EQ(client.handle(PresenceCommand::set("A", "s", true)), Outcome::NoConnection);
  EXPECT_EQ(client.handle(PresenceCommand::clear()), Outcome::NoConnection);

  FakeDiscord discord(dir.socket(0));
  clock->now = 900;
  EXPECT_EQ(client.handle(PresenceCommand::set("B", "s", false)), Outcome::Sent);
  const std::vector<Frame> frames = discord.wait_frames(0, 2);
  ASSERT_EQ(frames.size(), 2u);
  // The earlier Set asked for a restart at clock 500, yet the start is 900, so a command that
  // found no connection set no start time.
  EXPECT_EQ(start_of(frames[1]), 900);  // the dropped commands started no timer
}

TEST(PresenceConnection, StartTimeRules) {
  TempDir dir;
  FakeDiscord discord(dir.socket(0));
  auto clock = std::make_shared<Clock>(Clock{43200});  // 12:00
  PresenceClient client(options_for(dir, clock));

  // Each step: clock, command, the start that the frame must carry (-1: a Clear).
  struct Step {
    std::int64_t now;
    PresenceCommand command;
    std::int64_t start;
  };
  // Start rules traced: the first Set takes the clock (43200); a Set without restart keeps it; a
  // Clear does not reset it, so the Set at 43800 still carries 43200; only a restart takes the
  // clock again (44000).
  const std::vector<Step> steps = {
      {43200, PresenceCommand::set("first, no restart", "s", false), 43200},
      {43500, PresenceCommand::set("no restart", "s", false), 43200},
      {43600, PresenceCommand::clear(), -1},
      {43800, PresenceCommand::set("after clear", "s", false), 43200},  // 12:10 still shows 12:00
      {44000, PresenceCommand::set("restart", "s", true), 44000},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    clock->now = steps[i].now;
    ASSERT_EQ(client.handle(steps[i].command), Outcome::Sent) << i;
    // Connection 0 has the handshake plus one frame per step so far, hence i + 2.
    const std::vector<Frame> frames = discord.wait_frames(0, i + 2);
    ASSERT_EQ(frames.size(), i + 2);
    // Clear steps carry null activity and have no start to check.
    if (steps[i].start >= 0) {
      EXPECT_EQ(start_of(frames.back()), steps[i].start) << i;
    }
  }

  // The start time outlives the connection.
  discord.drop(0);
  // The first command after the drop fails, as in the reconnect test.
  ASSERT_EQ(client.handle(PresenceCommand::set("lost", "s", false)), Outcome::WriteFailed);
  clock->now = 45000;
  ASSERT_EQ(client.handle(PresenceCommand::set("reconnected", "s", false)), Outcome::Sent);
  const std::vector<Frame> frames = discord.wait_frames(1, 2);
  ASSERT_EQ(frames.size(), 2u);
  // The new connection carries 44000 from before the drop, not the clock's 45000.
  EXPECT_EQ(start_of(frames[1]), 44000);
}

TEST(PresenceConnection, ClockBefore1970CountsAsZero) {
  TempDir dir;
  FakeDiscord discord(dir.socket(0));
  auto clock = std::make_shared<Clock>(Clock{-5});
  PresenceClient client(options_for(dir, clock));

  ASSERT_EQ(client.handle(PresenceCommand::set("a", "s", false)), Outcome::Sent);
  clock->now = 100;  // 0 means "not set": the next Set takes the clock again
  ASSERT_EQ(client.handle(PresenceCommand::set("b", "s", false)), Outcome::Sent);
  const std::vector<Frame> frames = discord.wait_frames(0, 3);
  ASSERT_EQ(frames.size(), 3u);
  // The negative clock is sent as 0.
  EXPECT_EQ(start_of(frames[1]), 0);
  EXPECT_EQ(start_of(frames[2]), 100);
}

// How the client takes the handshake reply.
struct ReplyCase {
  const char* name;
  std::optional<std::string> reply;  // nullopt: never answers
  Outcome expected;
};

// Precondition size >= 2 for the two quotes; for example size 5 gives "aaa" between quotes, five
// bytes in all.
std::string json_string_of_size(std::size_t size) {  // a JSON text of exactly `size` bytes
  return "\"" + std::string(size - 2, 'a') + "\"";
}

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class HandshakeReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(HandshakeReplyTest, OnlyAWholeJsonReplyConnects) {
  const ReplyCase& c = GetParam();
  TempDir dir;
  FakeDiscord discord(dir.socket(0), [&](std::size_t) { return c.reply; });
  // A short 300 ms I/O bound makes the Silent case fail fast instead of waiting five seconds.
  PresenceClient client(options_for(dir, std::make_shared<Clock>(Clock{1}), std::chrono::milliseconds(300)));

  // The replier gives the same reply on every connection, so only the handshake of connection 0
  // matters here.
  EXPECT_EQ(client.handle(PresenceCommand::set("d", "s", true)), c.expected);
  if (c.expected == Outcome::Sent) {
    // The connection is kept: the next command goes over it, without a second handshake.
    EXPECT_EQ(client.handle(PresenceCommand::set("e", "s", true)), Outcome::Sent);
    // Handshake, d and e, all on connection 0.
    EXPECT_EQ(discord.wait_frames(0, 3).size(), 3u);
  } else {
    // A refused handshake leaves NoConnection and the client closes the socket.
    EXPECT_TRUE(discord.wait_closed(0)) << "the client keeps a refused connection open";
    EXPECT_EQ(discord.frames(0).size(), 1u);  // the handshake only
  }
}

// Any whole frame whose payload parses as UTF-8 JSON connects, whatever its op, even the error
// event with op 2. A missing reply, invalid JSON, an empty payload, an invalid 0xff byte, a cut
// frame (20 bytes: 8 of header, 12 of payload), a 3-byte partial header, or a length above
// kMaxReplyBytes (announced or real) all fail, while a payload of exactly kMaxReplyBytes is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Replies, HandshakeReplyTest,
    ::testing::Values(
        ReplyCase{"Ready", test::raw_frame(1, test::kReadyPayload), Outcome::Sent},
        ReplyCase{"ErrorEventStillConnects", test::raw_frame(2, R"({"code":4000})"), Outcome::Sent},
        ReplyCase{"Silent", std::nullopt, Outcome::NoConnection},
        ReplyCase{"NotJson", test::raw_frame(1, "hello"), Outcome::NoConnection},
        ReplyCase{"Empty", test::raw_frame(1, ""), Outcome::NoConnection},
        ReplyCase{"NotUtf8", test::raw_frame(1, "{\"a\":\"\xff\"}"), Outcome::NoConnection},
        ReplyCase{"Truncated", test::raw_frame(1, test::kReadyPayload).substr(0, 20), Outcome::NoConnection},
        ReplyCase{"HeaderOnly", std::string("\x01\0\0", 3), Outcome::NoConnection},
        ReplyCase{"AtLengthCap", test::raw_frame(1, json_string_of_size(kMaxReplyBytes)), Outcome::Sent},
        ReplyCase{"OverLengthCap", test::raw_frame(1, json_string_of_size(kMaxReplyBytes + 1)), Outcome::NoConnection},
        ReplyCase{"HugeAnnouncedLength", std::string("\x01\0\0\0\xff\xff\xff\xff", 8), Outcome::NoConnection}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmoran::discord

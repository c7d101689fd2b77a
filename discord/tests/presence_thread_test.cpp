/*
 * Tests start_discord_thread, whose sender queues commands for a background thread that owns the
 * PresenceClient. The tests check that commands reach a FakeDiscord in the order they were sent,
 * that a peer which never answers the handshake costs only the command being handled, and that
 * dropping the last sender lets queued commands go out and then closes the socket without a Close
 * frame.
 */
#include <string>

#include <gtest/gtest.h>

#include "discord/presence.h"
#include "discord/tests/fake_discord_support.h"

namespace pelmoran::discord {
namespace {

using test::FakeDiscord;
using test::Frame;
using test::TempDir;

PresenceOptions options_for(const TempDir& dir, std::chrono::milliseconds io_timeout) {
  PresenceOptions options;
  options.application_id = "1234567890123456789";
  options.socket_dir = [path = dir.path()] { return path; };
  // A fixed clock: these tests never check start times.
  options.now_seconds = [] { return std::int64_t{1000}; };
  options.io_timeout = io_timeout;
  return options;
}

bool has_details(const Frame& frame, const std::string& details) {
  // Substring match on the JSON text, so details containing quotes or escapes would not be found.
  return frame.payload.find("\"details\":\"" + details + "\"") != std::string::npos;
}

TEST(PresenceThread, CommandsReachDiscordInSendOrder) {
  TempDir dir;
  FakeDiscord discord(dir.socket(0));
  auto sender = start_discord_thread(options_for(dir, std::chrono::seconds(5)));

  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(sender->send(PresenceCommand::set(std::to_string(i), "s", false)));
  }
  // 21 frames: the handshake plus the 20 Sets, all on one connection.
  const std::vector<Frame> frames = discord.wait_frames(0, 21);
  ASSERT_EQ(frames.size(), 21u);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(has_details(frames[i + 1], std::to_string(i))) << i;
  EXPECT_EQ(discord.connections(), 1u);
}

TEST(PresenceThread, SilentPeerCostsOnlyTheCommandAtHand) {
  TempDir dir;
  // The first connection never answers its handshake; later ones do.
  FakeDiscord discord(dir.socket(0), [](std::size_t connection) -> std::optional<std::string> {
    if (connection == 0) return std::nullopt;
    return test::raw_frame(1, test::kReadyPayload);
  });
  // A 200 ms I/O bound limits how long the thread waits on the silent first connection.
  auto sender = start_discord_thread(options_for(dir, std::chrono::milliseconds(200)));

  ASSERT_TRUE(sender->send(PresenceCommand::set("lost", "s", true)));
  // Waiting for the handshake ensures "shown" is queued while "lost" is still being handled.
  ASSERT_EQ(discord.wait_frames(0, 1).size(), 1u);  // the thread now waits on the silent peer
  ASSERT_TRUE(sender->send(PresenceCommand::set("shown", "s", false)));

  // After the time-out, "shown" opens connection 1 and follows its handshake.
  const std::vector<Frame> frames = discord.wait_frames(1, 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(has_details(frames[1], "shown"));
  EXPECT_TRUE(discord.wait_closed(0));
  // Connection 0 got only its handshake: "lost" was never written.
  EXPECT_EQ(discord.frames(0).size(), 1u);
}

TEST(PresenceThread, LastSenderGoneClosesWithoutCloseFrame) {
  TempDir dir;
  FakeDiscord discord(dir.socket(0));
  auto sender = start_discord_thread(options_for(dir, std::chrono::seconds(5)));
  ASSERT_TRUE(sender->send(PresenceCommand::set("d", "s", true)));
  ASSERT_TRUE(sender->send(PresenceCommand::clear()));
  sender.reset();  // queued commands still go out before the thread ends

  ASSERT_TRUE(discord.wait_closed(0));
  const std::vector<Frame> frames = discord.frames(0);
  // Handshake, the Set and the Clear, whose payload has a null activity.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_NE(frames[2].payload.find(R"("activity":null)"), std::string::npos);
  // None of the frames has op 2, the Close op.
  for (const Frame& frame : frames) EXPECT_NE(frame.op, 2u);
}

}  // namespace
}  // namespace pelmoran::discord

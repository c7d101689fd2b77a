/*
 * Exercises the one-shot handoff endpoint, which serves a JSON body at a loopback address made of
 * a port and a random token path. Each test starts its own endpoint through start, then talks to
 * it with raw sockets, http_exchange or curl. The tests check how tokens are drawn and how a
 * request line is split into its target. They also check that only the exact token path gets the
 * 200 and that one 200 closes the port. A wrong or empty line gets the fixed 404, bad input gets a
 * close with no reply, and the endpoint closes when its lifetime ends even with clients attached.
 */
#include "games/handoff_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "games/tests/games_support.h"

namespace pelmoran::games {
namespace {

using namespace std::chrono_literals;
using testing::can_connect;
using testing::hang_bound;
using testing::http_exchange;
using testing::split_address;
using testing::wait_until;

// The fixed 404 reply is pinned to 64 bytes at compile time, so any edit to its text must keep
// this length or update this check.
static_assert(kNotFoundAnswer.size() == 64);

// Short timings keep the tests fast: the 10 s lifetime outlasts any test, while the small
// connection budget and drain let silent clients be dropped quickly.
HandoffOptions quick_options() {
  HandoffOptions options;
  options.lifetime = 10s;
  options.connection_budget = 300ms;
  options.drain = 100ms;
  return options;
}

// ASSERT_* macros only work in functions that return void, so a failed start is recorded with
// EXPECT_TRUE and the caller sees whatever value() yields.
std::string start(const nlohmann::json& body, const HandoffOptions& options = quick_options()) {
  auto address = start_handoff_server(body, options);
  EXPECT_TRUE(address.ok());
  return address.value();
}

TEST(HandoffToken, AddressHasPortAndFortyCharacterToken) {
  const std::string first = start(nlohmann::json::object());
  const std::string second = start(nlohmann::json::object());
  ASSERT_TRUE(testing::is_handoff_address(first)) << "the address has the wrong form";
  ASSERT_TRUE(testing::is_handoff_address(second));
  EXPECT_NE(split_address(first).first, split_address(second).first);    // each endpoint has its own port
  EXPECT_NE(split_address(first).second, split_address(second).second);  // and its own token
}

// Drawing 200 tokens must produce every alphabet character at least once and nothing from outside
// it, which catches a draw that skips part of the alphabet.
TEST(HandoffToken, DrawsEveryCharacterOfTheAlphabet) {
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string token = draw_token();
    ASSERT_EQ(token.size(), kTokenLength);
    for (char c : token) {
      ASSERT_NE(kTokenAlphabet.find(c), std::string_view::npos);
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), kTokenAlphabet.size());
}

TEST(HandoffRequestTarget, SplitsAtUnicodeWhiteSpaceAndRefusesBadUtf8) {
  struct Case {
    std::string line;
    std::optional<std::string> target;
  };
  // The target is the second field, with any Unicode white space as separator. A line with one
  // field or none gives an empty target. A valid multi-byte sequence stays inside the target, and
  // each malformed UTF-8 form gives nullopt.
  const std::vector<Case> cases = {
      {"GET /a HTTP/1.1\r\n", "/a"},
      {"  GET\t\t/a  \n", "/a"},
      {"GET\xC2\xA0/a\xE3\x80\x80HTTP/1.1", "/a"},  // U+00A0 and U+3000 separate
      {"GET", ""},
      {"", ""},
      {"GET /\xD0\xB6", "/\xD0\xB6"},
      {"GET /a\xFF", std::nullopt},
      {"GET /\xC0\x80", std::nullopt},          // overlong
      {"GET /\xED\xA0\x80", std::nullopt},      // surrogate
      {"GET /\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"GET /\xE2\x82", std::nullopt},          // cut short
  };
  for (const auto& c : cases) {
    const auto got = request_target(c.line);
    if (c.target) {
      ASSERT_TRUE(got.has_value()) << c.line;
      EXPECT_EQ(std::string(*got), *c.target) << c.line;
    } else {
      // An invalid line must give no target at all rather than an empty one, and has_value is what
      // tells the two apart.
      EXPECT_FALSE(got.has_value()) << c.line;
    }
  }
}

TEST(HandoffServer, ServesTheBodyOnceByteForByteAndCloses) {
  // The values mix multi-byte text, quotes and a newline, so the byte count in Content-Length
  // differs from the character count.
  const nlohmann::json body = {{"api_url", "http://127.0.0.1:8787"},
                               {"device_id", "dev-0123456789abcdef0123456789abcdef"},
                               {"game", "игра"},
                               {"ticket", "тикет \"✓\"\n"}};
  const auto [port, path] = split_address(start(body));
  const auto response = http_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(response.has_value());
  // dump() with no indent gives the compact form with keys in sorted order and non-ASCII left as
  // raw UTF-8, which the expected string pins down.
  const std::string text = body.dump();
  EXPECT_EQ(text,
            "{\"api_url\":\"http://127.0.0.1:8787\",\"device_id\":\"dev-0123456789abcdef0123456789abcdef\","
            "\"game\":\"игра\",\"ticket\":\"тикет \\\"✓\\\"\\n\"}");
  // The whole reply is compared exactly: the status line, the headers in this order, then the body
  // with nothing after it.
  EXPECT_EQ(*response,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + text);
  EXPECT_NE(response->find("Content-Length: 136\r\n"), std::string::npos) << "136 bytes (125 characters)";
  EXPECT_FALSE(can_connect(port)) << "the port stays open after the 200";
}

// Every request line gets 200, 404 or no answer; after a 404 or no answer the endpoint still
// serves the right path.
TEST(HandoffServer, AnswersEachRequestLineAsItShould) {
  // kNoAnswer means the connection is closed with an empty reply, as for a line that is not UTF-8
  // or runs past 8 KiB.
  enum Expect { kOk, kNotFound, kNoAnswer };
  struct Case {
    std::string name;
    std::string request;  // "{p}" stands for the path
    Expect expect;
  };
  // POST is served like GET because only the target of the first line is checked. A query string
  // or a trailing slash makes the target differ from the token path. A line feed before the path
  // ends the first line with no target.
  const std::vector<Case> cases = {
      {"get", "GET {p} HTTP/1.1\r\nHost: x\r\n\r\n", kOk},
      {"post", "POST {p} HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", kOk},
      {"no version", "GET {p}\n", kOk},
      {"unicode separators", "GET\t{p}\xC2\xA0HTTP/1.1\r\n", kOk},
      {"no line feed", "  GET   {p}  ", kOk},
      {"query", "GET {p}?x=1 HTTP/1.1\r\n\r\n", kNotFound},
      {"trailing slash", "GET {p}/ HTTP/1.1\r\n\r\n", kNotFound},
      {"wrong token", "GET /AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA HTTP/1.1\r\n\r\n", kNotFound},
      {"path on the second line", "GET\n{p} HTTP/1.1\r\n", kNotFound},
      {"empty line", "\r\n", kNotFound},
      {"nothing sent", "", kNotFound},
      {"not utf-8", "GET {p}\xFF HTTP/1.1\r\n", kNoAnswer},
      {"line over 8 KiB", "GET {p}" + std::string(9000, 'a'), kNoAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh endpoint, since a kOk case uses up the endpoint's single 200.
    const auto [port, path] = split_address(start(nlohmann::json{{"k", "v"}}));
    std::string request = c.request;
    // Only the first {p} is replaced, and no case contains two.
    if (auto at = request.find("{p}"); at != std::string::npos) request.replace(at, 3, path);
    const auto response = http_exchange(port, request);
    ASSERT_TRUE(response.has_value());
    if (c.expect == kOk) {
      EXPECT_EQ(*response, ok_answer("{\"k\":\"v\"}"));
      continue;
    }
    // After a 404 or a silent close, the same endpoint must still answer the right path, so
    // neither outcome uses up the single 200.
    EXPECT_EQ(*response, c.expect == kNotFound ? std::string(kNotFoundAnswer) : std::string());
    EXPECT_EQ(http_exchange(port, "GET " + path + " HTTP/1.1\r\n\r\n"), ok_answer("{\"k\":\"v\"}"));
  }
}

// The 300 ms budget from quick_options closes a client that sends nothing well within the 3 s
// receive timeout. recv returning 0 means an orderly close with no bytes, whereas a timeout would
// give -1.
TEST(HandoffServer, DropsASilentClientAndKeepsListening) {
  const auto [port, path] = split_address(start(nlohmann::json{{"k", 1}}));
  const int fd = testing::connect_loopback(port);
  ASSERT_GE(fd, 0);
  timeval timeout{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed without an answer once its time ran out";
  ::close(fd);
  EXPECT_EQ(http_exchange(port, "GET " + path + "\n"), ok_answer("{\"k\":1}"));
}

// Connections others hold open (silent, or a line that never ends) do not delay the game's fetch,
// also beyond the bound, where the oldest connection makes room.
TEST(HandoffServer, AnswersTheFetchAtOnceWhateverOtherConnectionsAreOpen) {
  struct Case {
    std::size_t idle;
    std::size_t bound;
  };
  // The first case stays below the bound. The second opens three times more idle connections than
  // the bound allows, so accepting the fetch must evict older ones.
  for (const Case c : {Case{25, 64}, Case{12, 4}}) {
    SCOPED_TRACE(std::to_string(c.idle) + " idle, bound " + std::to_string(c.bound));
    HandoffOptions options;  // an idle connection could hold up the answer for a minute
    options.connection_budget = 60s;
    options.max_connections = c.bound;
    const auto [port, path] = split_address(start(nlohmann::json{{"k", "v"}}, options));
    std::vector<int> idle;
    for (std::size_t i = 0; i < c.idle; ++i) {
      idle.push_back(testing::connect_loopback(port));
      ASSERT_GE(idle.back(), 0);
      if (i % 2 == 1) ::send(idle.back(), "GET /", 5, MSG_NOSIGNAL);  // a line without its end
    }
    // Both requests must finish far below the 60 s budget an idle connection could hold, which
    // shows neither waited behind one.
    auto began = std::chrono::steady_clock::now();
    // The wrong path is tried first, to show that a 404 does not end the endpoint even while it is
    // crowded.
    EXPECT_EQ(http_exchange(port, "GET /wrong HTTP/1.1\r\n\r\n"), std::string(kNotFoundAnswer));
    EXPECT_EQ(http_exchange(port, "GET " + path + " HTTP/1.1\r\n\r\n"), ok_answer("{\"k\":\"v\"}"));
    EXPECT_LT(std::chrono::steady_clock::now() - began, hang_bound(20s)) << "served behind the idle connections";
    EXPECT_FALSE(can_connect(port)) << "one 200 only";
    for (const int fd : idle) ::close(fd);
  }
}

// Two clients send the right path side by side: the first whole line gets the 200, the other
// connection is closed with nothing.
TEST(HandoffServer, ServesTheFirstWholeRightRequestOnly) {
  // The slow client sends the right path without ending its line. A second client then sends a
  // whole line and gets the 200, so the slow line has nothing left to claim once it is finished.
  const auto [port, path] = split_address(start(nlohmann::json{{"k", 2}}));
  const int slow = testing::connect_loopback(port);
  ASSERT_GE(slow, 0);
  const std::string head = "GET " + path;
  ASSERT_EQ(::send(slow, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(http_exchange(port, head + " HTTP/1.1\r\n\r\n"), ok_answer("{\"k\":2}"));
  ::send(slow, "\n", 1, MSG_NOSIGNAL);
  timeval timeout{3, 0};
  ::setsockopt(slow, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char byte;
  // Both results count as no answer: 0 for an orderly close, and -1 for a reset or the 3 s
  // timeout.
  EXPECT_LE(::recv(slow, &byte, 1, 0), 0) << "the slower request got an answer";
  ::close(slow);
}

TEST(HandoffServer, ARequestLineThatNeverEndsDoesNotKeepTheEndpointPastItsLife) {
  // The 600 ms connection budget is longer than the 400 ms life, and each 20 ms send keeps reads
  // short, so only the lifetime can close the port.
  HandoffOptions options;
  options.lifetime = 400ms;
  options.connection_budget = 600ms;
  options.drain = 50ms;
  const auto [port, path] = split_address(start(nlohmann::json::object(), options));

  std::atomic<bool> stop{false};
  std::thread trickler([port = port, &stop] {
    const int fd = testing::connect_loopback(port);
    if (fd >= 0) {
      // A byte at a time, never a line feed: no single receive ever waits long.
      while (!stop && ::send(fd, "a", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(20ms);
    }
    ::close(fd);
  });
  // The trickle goes on for as long as the endpoint lets it: only its life ends it.
  const bool closed = wait_until([port = port] { return !can_connect(port); }, hang_bound(20s));
  // stop ends the loop even while sends keep succeeding, and join runs before the check so the
  // thread never outlives the test.
  stop = true;
  trickler.join();
  EXPECT_TRUE(closed);
}

// Only the lifetime is shortened here, and no client ever connects, so the port must close on its
// own.
TEST(HandoffServer, ClosesWhenNobodyAsksInTime) {
  HandoffOptions options;
  options.lifetime = 200ms;
  const auto [port, path] = split_address(start(nlohmann::json::object(), options));
  EXPECT_TRUE(wait_until([port = port] { return !can_connect(port); }));
}

// --include puts the headers into the output so it can be compared with ok_answer, and --noproxy
// keeps any proxy setting away from the loopback request.
TEST(HandoffServer, CurlFetchesTheObjectOnceAndASecondFetchIsRefused) {
  const nlohmann::json body = {{"game", "demo"}, {"ticket", "т-1"}};
  const std::string address = start(body);
  const std::string url = "http://" + address;
  const auto [status, output] =
      testing::run_capture({"curl", "--silent", "--show-error", "--noproxy", "*", "--include", url});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, ok_answer(body.dump()));
  // The second run comes after the single 200, so curl cannot connect and prints nothing.
  const auto [second_status, second_output] = testing::run_capture({"curl", "--silent", "--noproxy", "*", url});
  EXPECT_EQ(second_status, 7) << "connection refused";
  EXPECT_EQ(second_output, "");
}

}  // namespace
}  // namespace pelmoran::games

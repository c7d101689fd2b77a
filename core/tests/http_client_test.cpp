/*
 * Tests the HTTP client against a local CDN test server and against a silent loopback socket. Each
 * case makes a client through `client`, sends a GET to an address built by `address`, and then
 * checks three things: what a receiver collected, what the call returned, and what the server
 * recorded. A receiver is given the status and headers first and the body pieces after; returning
 * false from either call stops the transfer. The cases cover ranges, redirect limits, timeouts,
 * stalled and dropped bodies, refused URLs and user agents, libcurl option refusals, and status
 * texts and URL redaction.
 */
#include "core/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "core/tests/cdn_server_support.h"

namespace pelmoran::core {
namespace {

using testing::CdnServer;
using testing::Fault;

// Keeps what arrived.
struct Collect final : HttpReceiver {
  // Stays 0 when no response reached the receiver, which the failure cases check.
  long status = 0;
  HttpHeaders headers;
  std::string body;
  int pieces = 0;
  // Stores the status and headers it is given; returning true lets the body follow.
  bool on_response(long s, const HttpHeaders& h) override {
    status = s;
    headers = h;
    return true;
  }
  // Appends each piece in arrival order and counts how many on_body calls there were.
  bool on_body(std::span<const char> piece) override {
    body.append(piece.data(), piece.size());
    ++pieces;
    return true;
  }
};

// Every request test expects this user agent, and the timeout cases shorten the 60 s read limit.
// EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void.
std::shared_ptr<HttpClient> client(std::chrono::milliseconds read_timeout = std::chrono::milliseconds(60'000)) {
  auto made = HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0", .read_timeout = read_timeout});
  EXPECT_TRUE(made);
  return made.value();
}

// Builds the URL of `key` under the base for `hops` redirects: the key's first two characters as a
// folder, then the key, then the query. For key "abcd" it gives base + "/ab/abcd?sig=1".
std::string address(const CdnServer& server, const std::string& key, int hops = 0, std::string query = "sig=1") {
  return server.base(hops) + "/" + key.substr(0, 2) + "/" + key + "?" + query;
}

TEST(HttpClient, SendsUserAgentAndReadsWholeBodyAndRanges) {
  CdnServer server;
  const std::string content = testing::pattern_bytes(300'000, 1);
  const std::string key = server.put(content);
  auto c = client();

  Collect whole;
  ASSERT_TRUE(c->get(address(server, key), std::nullopt, whole));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content);

  Collect rest;
  // Offset 1000 becomes the header "bytes=1000-", and the server answers 206 with every byte after
  // the first 1000.
  ASSERT_TRUE(c->get(address(server, key), 1000, rest));
  EXPECT_EQ(rest.status, 206);
  EXPECT_EQ(rest.body, content.substr(1000));

  // Exactly one recorded request per get, so the client made no extra requests.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.user_agent, "PelmoranLauncher/1.0.0");
  EXPECT_EQ(requests[0].range, std::nullopt);
  EXPECT_EQ(requests[1].range, "bytes=1000-");
  EXPECT_EQ(requests[1].query, "sig=1");
}

TEST(HttpClient, FollowsTenRedirectsButNotEleven) {
  CdnServer server;
  const std::string key = server.put("redirected");
  auto c = client();

  Collect ten;
  // Ten hops are within the client's limit. At eleven the client fails before any answer reaches
  // the receiver, so response_started stays false.
  ASSERT_TRUE(c->get(address(server, key, 10), std::nullopt, ten));
  EXPECT_EQ(ten.status, 200);
  EXPECT_EQ(ten.body, "redirected");
  EXPECT_EQ(server.requests().back().query, "sig=1");  // the query survives every hop

  Collect eleven;
  auto result = c->get(address(server, key, 11), std::nullopt, eleven);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().response_started);
  EXPECT_EQ(eleven.status, 0);  // the receiver never saw a redirect as an answer
  EXPECT_EQ(eleven.body, "");
}

TEST(HttpClient, ErrorStatusesReachTheReceiver) {
  CdnServer server;
  const std::string key = server.put("x");
  // The server answers 410 for this key. A non-2xx status is still a completed exchange: get
  // succeeds and the receiver sees the status.
  server.always(key, 410);
  Collect got;
  ASSERT_TRUE(client()->get(address(server, key), std::nullopt, got));
  EXPECT_EQ(got.status, 410);
}

TEST(HttpClient, ReceiverCanStopTheTransfer) {
  CdnServer server;
  const std::string key = server.put(testing::pattern_bytes(1 << 20, 2));
  struct StopAtFirstPiece final : HttpReceiver {
    int pieces = 0;
    bool on_response(long, const HttpHeaders&) override { return true; }
    // Returns false on the first piece, so get ends with HttpEnd::Stopped rather than an error,
    // after exactly one piece.
    bool on_body(std::span<const char>) override { return ++pieces < 1; }
  } stop;
  auto result = client()->get(address(server, key), std::nullopt, stop);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value(), HttpEnd::Stopped);
  EXPECT_EQ(stop.pieces, 1);
}

TEST(HttpClient, SilentServerFailsWithinTheReadLimit) {
  // A listening socket that never answers: the connection opens, no response begins.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The query carries "secret" so the test can check that the error message leaves it out.
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x?sig=secret";

  Collect got;
  const auto start = std::chrono::steady_clock::now();
  // A 300 ms read limit. The 5 s bound on the elapsed time allows for a slow machine while still
  // catching a client that waits out its 60 s default.
  auto result = client(std::chrono::milliseconds(300))->get(url, std::nullopt, got);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().response_started);
  EXPECT_NE(result.error().message.find("timed out"), std::string::npos) << result.error().message;
  EXPECT_EQ(result.error().message.find("secret"), std::string::npos);
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(HttpClient, StalledBodyFailsButASlowSteadyBodyIsNeverCut) {
  CdnServer server;
  const std::string content = testing::pattern_bytes(20'000, 3);
  const std::string stalled = server.put(content);
  // The body stalls after 5000 bytes. The response has begun, so the error reports
  // response_started and the receiver keeps those first 5000 bytes.
  server.fault(stalled, Fault::Stall, 5000);
  Collect got;
  auto result = client(std::chrono::milliseconds(300))->get(address(server, stalled), std::nullopt, got);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().response_started);
  EXPECT_EQ(got.body, content.substr(0, 5000));
  // Ends the stall held on the server before the next transfer.
  server.release_stalls();

  // 10 pieces 100 ms apart: a second in total, each gap well inside a 400 ms limit.
  const std::string slow_content = testing::pattern_bytes(10'000, 4);
  const std::string slow = server.put(slow_content);
  server.fault(slow, Fault::Trickle, 1000);
  Collect slow_got;
  ASSERT_TRUE(client(std::chrono::milliseconds(400))->get(address(server, slow), std::nullopt, slow_got));
  EXPECT_EQ(slow_got.body, slow_content);
}

TEST(HttpClient, DroppedConnectionIsABodyFailure) {
  CdnServer server;
  const std::string key = server.put(testing::pattern_bytes(100'000, 5));
  // The server drops the connection after 40 000 of 100 000 bytes. The receiver holds exactly
  // those bytes, and the error says the response had started.
  server.fault(key, Fault::Drop, 40'000);
  Collect got;
  auto result = client()->get(address(server, key), std::nullopt, got);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().response_started);
  EXPECT_EQ(got.body.size(), 40'000u);
}

TEST(HttpClient, OnlyHttpAndHttpsAndUsableUserAgents) {
  Collect got;
  // A file: URL is refused before any response, so the receiver's status stays 0.
  auto file = client()->get("file:///etc/hostname", std::nullopt, got);
  ASSERT_FALSE(file);
  EXPECT_EQ(got.status, 0);

  // A newline or a NUL byte in the user agent makes create fail; a tab is accepted.
  EXPECT_FALSE(HttpClient::create({.user_agent = "bad\nagent"}));
  EXPECT_FALSE(HttpClient::create({.user_agent = std::string("nul\0", 4)}));
  EXPECT_TRUE(HttpClient::create({.user_agent = "with\ttab"}));
}

// An option that guards the transfer and that libcurl does not take (an older or differently
// built libcurl) fails the request before it is sent, naming the option; one that only tunes the
// transfer does not. The handle goes back to the pool fit for the next request.
TEST(HttpClient, GuardingOptionThatCannotBeSetFailsTheRequestUnsent) {
  CdnServer server;
  const std::string key = server.put("guarded");
  // The seam reads this for every option the client sets; 0 matches none of the options tested
  // here.
  std::atomic<int> refused{0};  // the option libcurl is made to refuse
  // The seam stands in for libcurl's answer to each option. Returning CURLE_UNKNOWN_OPTION for the
  // chosen option makes libcurl appear to refuse it.
  auto made = HttpClient::create({.user_agent = "PelmoranLauncher/1.0.0", .option_seam = [&refused](int option) {
                                    return option == refused.load() ? CURLE_UNKNOWN_OPTION : CURLE_OK;
                                  }});
  ASSERT_TRUE(made);
  auto& c = made.value();
  const std::pair<CURLoption, const char*> guards[] = {
      {CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR"},   {CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR"},
      {CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER"}, {CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST"},
      {CURLOPT_MAXREDIRS, "MAXREDIRS"},           {CURLOPT_NOPROXY, "NOPROXY"},
      {CURLOPT_TIMEOUT_MS, "TIMEOUT_MS"},         {CURLOPT_SUPPRESS_CONNECT_HEADERS, "SUPPRESS_CONNECT_HEADERS"},
      {CURLOPT_WRITEFUNCTION, "WRITEFUNCTION"},   {CURLOPT_XFERINFOFUNCTION, "XFERINFOFUNCTION"},
  };
  // For each guarding option the request fails with a message naming that option, and
  // request_count stays 0 because nothing was sent.
  for (const auto& [option, name] : guards) {
    refused = option;
    Collect got;
    auto result = c->get(address(server, key), std::nullopt, got, std::chrono::milliseconds(30'000));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().message, std::string("libcurl refused the option ") + name + " (" +
                                          curl_easy_strerror(CURLE_UNKNOWN_OPTION) + "), the request was not sent");
    EXPECT_FALSE(result.error().response_started) << name;
    EXPECT_EQ(got.status, 0) << name;
    EXPECT_EQ(server.request_count(), 0u) << name;
  }
  // A refused tuning option still lets the request through. These three requests plus the final
  // one make up the 4 counted at the end.
  for (const CURLoption tuning : {CURLOPT_MAXAGE_CONN, CURLOPT_BUFFERSIZE, CURLOPT_HTTP_VERSION}) {
    refused = tuning;
    Collect got;
    ASSERT_TRUE(c->get(address(server, key), std::nullopt, got)) << tuning;
    EXPECT_EQ(got.body, "guarded") << tuning;
  }
  refused = 0;
  Collect got;
  ASSERT_TRUE(c->get(address(server, key), std::nullopt, got));
  EXPECT_EQ(got.body, "guarded");
  EXPECT_EQ(server.request_count(), 4u);
}

TEST(HttpClient, StatusTextsAndRedaction) {
  const std::pair<long, const char*> cases[] = {
      {404, "HTTP 404 Not Found"},
      {500, "HTTP 500 Internal Server Error"},
      {416, "HTTP 416 Range Not Satisfiable"},
      {599, "HTTP 599 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
  EXPECT_EQ(redact_url("https://cdn/ab/abc?sig=1&exp=2"), "https://cdn/ab/abc");
  EXPECT_EQ(redact_url("https://cdn/ab/abc#frag"), "https://cdn/ab/abc");
}

}  // namespace
}  // namespace pelmoran::core

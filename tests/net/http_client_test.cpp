/*
 * Tests the HTTP client over loopback against a fake service that replies as told and records what
 * it received. Most tests queue a reply, post a request and then look at both sides: the result
 * the client returns and the request the service saw. They cover headers, connection reuse,
 * handlers that stop a transfer early, and time limits. Two small tests before them check the
 * authorization header and the status texts without any connection.
 */
#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/http_status.h"
#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST(BearerHeaderTest, RefusesControlCharactersAndKeepsBlanks) {
  EXPECT_EQ(bearer_authorization_header("sk-abc").value(), "Authorization: Bearer sk-abc");
  EXPECT_EQ(bearer_authorization_header(" sk-abc ").value(), "Authorization: Bearer  sk-abc ");
  EXPECT_EQ(bearer_authorization_header("sk\tabc").value(), "Authorization: Bearer sk\tabc");
  EXPECT_EQ(bearer_authorization_header("sk-\u00e9").value(), "Authorization: Bearer sk-\u00e9");
  // A line break in the key would end the header line early. The key with a NUL needs its length
  // of 6 spelled out, or the string would stop after "sk". The last key ends in U+009F, a control
  // character that takes two bytes in UTF-8, whereas the two-byte é above is accepted.
  for (const std::string& key :
       {std::string("sk-abc\n"), std::string("sk-abc\r"), std::string("sk\0abc", 6),
        std::string("sk-\x7f"), std::string("\x01sk"), std::string("sk-\xC2\x9F")}) {
    const auto header = bearer_authorization_header(key);
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error(), kApiKeyControlCharacterError);
    EXPECT_THAT(header.error(), testing::Not(HasSubstr("sk")));  // the key is never echoed
  }
}

TEST(HttpStatusTextTest, OurOwnReasonPhrases) {
  // Codes without a registered phrase, such as 299 and 599, keep their number and get a fixed
  // placeholder.
  const std::map<int, std::string> cases = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
}

class HttpClientTest : public testing::Test {
 protected:
  HttpRequest json_request(std::string body = "{}") const {
    HttpRequest request;
    request.path = "/v1/chat/completions";
    request.headers = {"Authorization: Bearer sk-test"};
    request.body = std::move(body);
    request.body_content_type = "application/json";
    return request;
  }

  // Declared before the client, whose initializer asks it for the base URL; in return the client
  // is destroyed first, while the service still exists.
  test::FakeOpenAiService fake_;
  std::unique_ptr<HttpClient> client_ = test::make_loopback_client(fake_.base_url(), 5000ms);
};

TEST_F(HttpClientTest, PostsTheBodyWithItsHeaders) {
  fake_.enqueue(test::kChatCompletionsPath, test::json_reply(200, "{\"ok\":true}"));
  const CollectedReply reply = client_->post_and_collect(json_request("{\"a\":1}"));
  ASSERT_TRUE(reply.head.has_value());
  // A complete exchange has a head and no error. The two are separate fields, so a test has to
  // look at both.
  EXPECT_EQ(reply.error, std::nullopt);
  EXPECT_EQ(reply.head->status, 200);
  EXPECT_EQ(reply.head->content_type, "application/json");
  EXPECT_EQ(reply.body, "{\"ok\":true}");
  const auto sent = fake_.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "{\"a\":1}");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-test");
  EXPECT_FALSE(sent.has_header("Expect"));
}

TEST_F(HttpClientTest, LargeBodyGoesWithoutExpectContinue) {
  fake_.enqueue(test::kChatCompletionsPath, test::json_reply(200, "{}"));
  // libcurl would ask for a 100-continue before a body this large.
  const CollectedReply reply = client_->post_and_collect(json_request(std::string(3 << 20, 'x')));
  ASSERT_TRUE(reply.head.has_value());
  const auto sent = fake_.requests().at(0);
  EXPECT_EQ(sent.body.size(), 3u << 20);
  EXPECT_FALSE(sent.has_header("Expect"));
}

TEST_F(HttpClientTest, ReusesIdleConnections) {
  for (int i = 0; i < 3; ++i) {
    fake_.enqueue(test::kChatCompletionsPath, test::json_reply(200, "{}"));
    // Each reply is collected in full before the next request starts, so the connection is idle by
    // then and one serves all three.
    ASSERT_TRUE(client_->post_and_collect(json_request()).head.has_value());
  }
  EXPECT_EQ(fake_.request_count(), 3u);
  EXPECT_EQ(fake_.connection_count(), 1u);
}

TEST_F(HttpClientTest, ServesConcurrentRequestsAndKeepsAtMostFourIdle) {
  // The service echoes each request body, and each thread sends a different number, so a reply
  // delivered to the wrong thread would not be counted.
  fake_.set_responder(test::kChatCompletionsPath, [](const test::RecordedRequest& request) {
    test::FakeReply reply = test::json_reply(200, request.body);
    reply.delay_before_headers = 300ms;  // keeps the requests of a burst overlapping
    return reply;
  });
  constexpr int kThreads = 8;
  std::atomic<int> echoed{0};
  const auto burst = [&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        const std::string body = "{\"n\":" + std::to_string(i) + "}";
        const CollectedReply reply = client_->post_and_collect(json_request(body));
        if (reply.head && reply.head->status == 200 && reply.body == body) ++echoed;
      });
    }
    for (auto& thread : threads) thread.join();
  };

  burst();
  EXPECT_EQ(echoed.load(), kThreads);
  // The first burst may open fewer than eight connections if one is freed in time for a late
  // thread, so the second burst is measured against this count and not against eight.
  const std::size_t after_first = fake_.connection_count();
  EXPECT_LE(after_first, static_cast<std::size_t>(kThreads));

  // Four connections stayed in the pool: a second burst of eight opens four more.
  burst();
  EXPECT_EQ(echoed.load(), 2 * kThreads);
  EXPECT_EQ(fake_.connection_count(), after_first + 4);
}

TEST_F(HttpClientTest, HandlerCanStopReading) {
  fake_.enqueue(test::kChatCompletionsPath,
                test::event_stream_reply({"one\n", "two\n", "three\n"}, 20ms));
  std::string seen;
  ReplyHandlers handlers;
  // Returning false ends the transfer. The search runs over all the text so far because a piece
  // can end in the middle of a word. The stop is reported by its own flag and not as an error.
  handlers.on_body = [&](std::string_view piece) {
    seen += piece;
    return seen.find("two") == std::string::npos;
  };
  const TransferResult result = client_->post(json_request(), handlers);
  EXPECT_TRUE(result.stopped_by_handler);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(seen.find("three"), std::string::npos);
}

TEST_F(HttpClientTest, HandlerCanEndTheTransferWithTheHead) {
  // The service sends the head and then stalls, so only a client that decides on the head alone
  // can return within a second.
  fake_.enqueue(test::kChatCompletionsPath, test::stall_after_head_reply(503, 1000));
  int heads = 0;
  bool body_seen = false;
  ReplyHandlers handlers;
  handlers.on_head = [&](const ReplyHead&) { ++heads; };
  handlers.on_body = [&](std::string_view) { return body_seen = true; };
  // The head handler must already have run once when this question is asked. Answering false ends
  // the transfer before any body is read, and the head stays in the result.
  handlers.wants_body = [&](const ReplyHead& head) {
    EXPECT_EQ(heads, 1);
    return head.status != 503;
  };
  const auto started = std::chrono::steady_clock::now();
  const TransferResult result = client_->post(json_request(), handlers);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);  // the client's limit is 5 s
  ASSERT_TRUE(result.head.has_value());
  EXPECT_EQ(result.head->status, 503);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_TRUE(result.stopped_by_handler);
  EXPECT_FALSE(body_seen);
}

TEST_F(HttpClientTest, HandlerExceptionBecomesATransferError) {
  fake_.enqueue(test::kChatCompletionsPath, test::json_reply(200, "{}"));
  ReplyHandlers handlers;
  // An exception must not unwind through libcurl's C code, so the client has to catch it and hand
  // its message back as the error text.
  handlers.on_body = [](std::string_view) -> bool { throw std::runtime_error("handler broke"); };
  const TransferResult result = client_->post(json_request(), handlers);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->text, "handler broke");
}

TEST_F(HttpClientTest, TimeLimitOfTheRequestIsHeldToTheCap) {
  // This client's cap is 200 ms, while the request below asks for 60 s; the smaller value must
  // win.
  auto client = test::make_loopback_client(fake_.base_url(), 200ms);
  fake_.enqueue(test::kChatCompletionsPath, test::stall_before_headers_reply());
  HttpRequest request = json_request();
  request.time_limit = 60s;
  const auto started = std::chrono::steady_clock::now();
  const CollectedReply reply = client->post_and_collect(request);
  EXPECT_FALSE(reply.head.has_value());
  ASSERT_TRUE(reply.error.has_value());
  EXPECT_EQ(reply.error->kind, TransportFailure::timed_out);
  // Five seconds lies far above the cap and far below the requested limit, so it tells the two
  // apart even on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace vo

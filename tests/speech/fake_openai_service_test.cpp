// The fake OpenAI service itself: the parts of it that the transcription and polish tests do not
// already drive through the real client.

#include "support/fake_openai_service.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/http_client.h"
#include "support/fake_http_parsing.h"
#include "support/loopback_http_client.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Tests the helpers behind the fake service first and then the service itself. parse_multipart and
// decode_audio are called directly with hand-written bytes, good and broken. The service is
// reached in two ways: over a raw socket for chunked bodies and Expect, and through the loopback
// client for the order of scripted replies and for stopping. Replies are scripted per path before
// a request is made, and recorded requests are read back afterwards.
TEST(MultipartParseTest, ReadsPartsInOrder) {
  // The first part's data holds a line break and two dashes, which must not be taken for a
  // delimiter. The line break just before a real delimiter belongs to the delimiter and is not
  // part of the data. The file name has escaped quotes, and the second part's name has none at
  // all.
  const std::string body =
      "--b0undary\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\".wav\"\r\n"
      "Content-Type: audio/wav\r\n\r\n"
      "RIFF\r\n--not-the-boundary\r\n"
      "--b0undary\r\n"
      "Content-Disposition: form-data; name=model\r\n\r\n"
      "whisper-1\r\n"
      "--b0undary--\r\n";
  const MultipartParse parsed = parse_multipart("multipart/form-data; boundary=\"b0undary\"", body);
  ASSERT_EQ(parsed.error, std::nullopt);
  ASSERT_EQ(parsed.parts.size(), 2u);
  EXPECT_EQ(parsed.parts[0].name, "file");
  EXPECT_EQ(parsed.parts[0].file_name, "a \"b\".wav");
  EXPECT_EQ(parsed.parts[0].content_type, "audio/wav");
  EXPECT_EQ(parsed.parts[0].data, "RIFF\r\n--not-the-boundary");
  EXPECT_EQ(parsed.parts[1].name, "model");
  // A missing file name stays distinct from an empty one.
  EXPECT_EQ(parsed.parts[1].file_name, std::nullopt);
  EXPECT_EQ(parsed.parts[1].data, "whisper-1");
}

TEST(MultipartParseTest, ReportsBrokenBodies) {
  const struct {
    const char* content_type;
    const char* body;
    const char* error;
  } cases[] = {
      {"application/json", "{}", "not multipart/form-data"},
      {"multipart/form-data", "--x\r\n", "no boundary"},
      {"multipart/form-data; boundary=x", "junk", "does not start with the boundary"},
      {"multipart/form-data; boundary=x", "--x\r\nContent-Disposition: form-data; name=a\r\n\r\nv",
       "without a closing boundary"},
      {"multipart/form-data; boundary=x", "--x\r\nContent-Type: text/plain\r\n\r\nv\r\n--x--",
       "without Content-Disposition"},
  };
  for (const auto& c : cases) {
    // With value_or, a body that wrongly parses without error fails the match instead of reading
    // an empty optional.
    EXPECT_THAT(parse_multipart(c.content_type, c.body).error.value_or(""), HasSubstr(c.error))
        << c.body;
  }
}

// Speaks raw HTTP to the fake, for what the real client never sends.
std::string raw_exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  timeval timeout{5, 0};  // bounds every read below
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that would
  // kill the test process. A failed connect or a partial send leaves the reply empty.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // Reading goes on until the peer closes or a read times out. A request should therefore ask
    // for Connection: close, or the call waits out the 5 s.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, got);
  }
  ::close(fd);
  return reply;
}

// The body is sent without waiting for the 100 reply, and both replies are expected in order.
// Chunks of 5 and 6 bytes join to "hello world", and the chunk of size 0 ends the body.
TEST(FakeOpenAiServiceTest, ReadsChunkedBodiesAndAnswersExpectContinue) {
  FakeOpenAiService fake;
  fake.enqueue("/echo", text_reply(200, "fine"));
  const std::string reply = raw_exchange(
      fake.port(),
      "POST /echo?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
      "Expect: 100-continue\r\nConnection: close\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  EXPECT_THAT(reply, StartsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(reply, testing::EndsWith("\r\n\r\nfine"));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The reply was queued under /echo, so the query takes no part in finding it but is kept in the
  // record.
  EXPECT_EQ(requests[0].path, "/echo?x=1");
  EXPECT_EQ(requests[0].body, "hello world");
}

// Queued replies go out in order before the responder is asked, even though it is set before the
// first request. Request indexes start at 0, so the third request, the first to reach the
// responder, is number 2.
TEST(FakeOpenAiServiceTest, QueueFirstThenResponderThenA500) {
  FakeOpenAiService fake;
  fake.enqueue(kChatCompletionsPath, json_reply(200, "first"));
  fake.enqueue(kChatCompletionsPath, json_reply(200, "second"));
  fake.set_responder(kChatCompletionsPath, [](const RecordedRequest& request) {
    return json_reply(200, "responder saw request " + std::to_string(request.index));
  });
  auto client = make_loopback_client(fake.base_url(), 5000ms);
  HttpRequest request;
  request.path = std::string(kChatCompletionsPath);
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) bodies.push_back(client->post_and_collect(request).body);
  EXPECT_THAT(bodies, ElementsAre("first", "second", "responder saw request 2"));

  // This path has neither a queue nor a responder.
  request.path = "/v1/other";
  const CollectedReply unscripted = client->post_and_collect(request);
  ASSERT_TRUE(unscripted.head.has_value());
  EXPECT_EQ(unscripted.head->status, 500);
  EXPECT_THAT(unscripted.body, HasSubstr("no reply scripted for POST /v1/other"));
}

TEST(FakeOpenAiServiceTest, StopEndsAStallAtOnce) {
  FakeOpenAiService fake;
  fake.enqueue(kTranscriptionsPath, stall_before_headers_reply());
  auto client = make_loopback_client(fake.base_url(), 20000ms);
  HttpRequest request;
  request.path = std::string(kTranscriptionsPath);
  CollectedReply reply;
  std::thread caller([&] { reply = client->post_and_collect(request); });
  // Stopping only after the request has arrived makes sure that a stalled exchange is being ended,
  // not a connection that never started.
  ASSERT_TRUE(fake.wait_for_requests(1, 5s));
  const auto stopping = std::chrono::steady_clock::now();
  fake.stop();
  caller.join();
  // The bound is far below the 20000 ms given to the client, so the stop has to be what ended the
  // call. The reply is read only after the join, when the caller thread can no longer write it.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
  EXPECT_FALSE(reply.head.has_value());
  EXPECT_TRUE(reply.error.has_value());
}

TEST(DecodeAudioTest, RefusesWhatIsNeitherWavNorMp3) {
  // The length is given explicitly because the text holds zero bytes, which would cut a plain C
  // string short. The header is a WAVE one, but no valid chunk follows.
  EXPECT_FALSE(decode_audio(std::string_view("RIFF\x10\0\0\0WAVEjunk", 16)).audio.has_value());
  EXPECT_EQ(decode_audio(std::string(300, '\x01')).error, "neither WAV nor MP3");
  // The first two bytes look like an MP3 frame start, so the error has to come from the MP3 branch
  // and not from the format check.
  EXPECT_THAT(decode_audio("\xFF\xF3junk that only looks like a frame").error, StartsWith("MP3: "));
}

}  // namespace
}  // namespace vo::test

// The /events stream over real sockets: its bytes, several listeners and late joiners, the
// keep-alive comment, a listener that goes away, and texts from /insert and from a finished
// dictation reaching the extension. One listener is curl, as an independent client.

#include <gtest/gtest.h>

#include <regex>

#include "bridge/bridge_fixture.h"
#include "bridge/hub/hub_events.h"
#include "support/child_process.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::BridgeFixture;
using test::within;

constexpr char kToken[] = "vo_00112233445566778899aabbccddeeff";
// The keys stand in alphabetical order because nlohmann::json sorts an object's keys when it
// writes them. The empty line made by the two newlines is what ends an event in the stream.
constexpr char kRecordingStarted[] =
    "data: {\"data\":{},\"ts\":\"2024-05-06T07:08:09+00:00\",\"type\":\"recording_started\"}\n\n";

// `data` is pasted in as JSON that is already written, so the caller must quote and escape it and
// keep its keys in alphabetical order. `ts` and `type` get their quotes here and are not escaped.
std::string event_bytes(const std::string& data, const std::string& type, const std::string& ts) {
  return "data: {\"data\":" + data + ",\"ts\":\"" + ts + "\",\"type\":\"" + type + "\"}\n\n";
}

TEST(BridgeEvents, TwoListenersAndALateJoinerGetExactlyWhatFollowsTheirStart) {
  BridgeFixture f;
  f.start(kToken);
  auto first = f.listen(kToken);
  auto second = f.listen(kToken);
  ASSERT_TRUE(first && second);
  // Both must be subscribed before the first event goes out, since an event published earlier
  // would not reach them.
  ASSERT_EQ(f.hub->events().receiver_count(), 2u);

  publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
  EXPECT_EQ(first->read_until("\n\n", within()), kRecordingStarted);
  EXPECT_EQ(second->read_until("\n\n", within()), kRecordingStarted);

  auto late = f.listen(kToken);
  ASSERT_TRUE(late);
  // Moves the fixture's clock from 07:08:09 to 07:08:09.001500, so the second event's time shows a
  // six-digit fraction, while a whole second is written without one.
  f.session.clock->advance(1500us);
  auto inserted = f.post_json("/insert", R"({"text":"hello \"world\"","target":"Terminal"})");
  ASSERT_TRUE(inserted);
  ASSERT_EQ(inserted->status, 200);
  // The id is made while the insert is handled, so the expected bytes can only be put together
  // from the reply.
  const std::string id = nlohmann::json::parse(inserted->body).at("id");
  const std::string expected =
      event_bytes(R"({"id":")" + id + R"(","target":"Terminal","text":"hello \"world\""})",
                  "transcript_ready", "2024-05-06T07:08:09.001500+00:00");
  // This read goes on where the last one stopped, so an exact match also shows that nothing came
  // between the two events.
  EXPECT_EQ(first->read_until("\n\n", within()), expected);
  EXPECT_EQ(second->read_until("\n\n", within()), expected);
  // The late joiner's stream begins with the second event: nothing is replayed.
  EXPECT_EQ(late->read_until("\n\n", within()), expected);
}

TEST(BridgeEvents, HeadOfTheStream) {
  BridgeFixture f;
  f.start(kToken);
  auto connection = test::RawConnection::open(f.port);
  ASSERT_TRUE(connection);
  // The token travels in the query here, while the curl listener sends it as a Bearer header: the
  // route takes either.
  ASSERT_TRUE(connection->send(
      test::request_bytes("GET", "/events?token=" + std::string(kToken), f.host(), {})));
  auto head = connection->read_until("\r\n\r\n", within());
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  EXPECT_NE(head->find("Content-Type: text/event-stream\r\n"), std::string::npos) << *head;
  EXPECT_NE(head->find("Cache-Control: no-cache\r\n"), std::string::npos) << *head;
  // The stream has no length known in advance, and a client given one would stop reading there.
  EXPECT_EQ(head->find("Content-Length"), std::string::npos) << *head;
  // Without such a header a browser keeps the reply from a page of another origin.
  EXPECT_EQ(head->find("Access-Control"), std::string::npos) << *head;
}

TEST(BridgeEvents, KeepAliveCommentsWhileNothingHappens) {
  BridgeServerTimings timings;
  timings.keep_alive = 50ms;
  BridgeFixture f(timings);
  f.start(kToken);
  auto listener = f.listen(kToken);
  ASSERT_TRUE(listener);
  // In an event stream a line that starts with a colon is a comment, which clients skip. The
  // second read shows that it repeats.
  EXPECT_EQ(listener->read_until("\n\n", within()), ":\n\n");
  EXPECT_EQ(listener->read_until("\n\n", within()), ":\n\n");
  publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
  // Comments may stand before the event, never inside it.
  std::optional<std::string> next;
  // Stops at the first text that is not a comment, or when a read runs out of time. In that case
  // `next` is empty and the comparison below fails.
  while ((next = listener->read_until("\n\n", within())) && *next == ":\n\n") {
  }
  EXPECT_EQ(next, kRecordingStarted);
}

TEST(BridgeEvents, AListenerThatWentAwayIsNoticedAtTheNextKeepAlive) {
  BridgeServerTimings timings;
  timings.keep_alive = 20ms;
  BridgeFixture f(timings);
  f.start(kToken);
  {
    // Leaving this block destroys the connection, and nothing is published afterwards, so only the
    // keep-alive writes can reveal that the client is gone.
    auto listener = f.listen(kToken);
    ASSERT_TRUE(listener);
    ASSERT_EQ(f.hub->events().receiver_count(), 1u);
  }
  EXPECT_TRUE(test::eventually([&] { return f.hub->events().receiver_count() == 0; }));
}

TEST(BridgeEvents, StreamingStampsOnlyWhenAccepted) {
  BridgeFixture f;
  f.start(kToken);
  auto listener = f.listen(kToken);
  ASSERT_TRUE(listener);
  const auto stamped = f.hub->last_seen();
  // Without this check, two empty values would pass as equal below.
  ASSERT_TRUE(stamped);
  // The stamp is 44 s old when the event goes out and 45 s old at the last check, where the
  // extension no longer counts as connected. Had the event renewed the stamp, it would be only 1 s
  // old there.
  f.session.clock->advance(44s);
  publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
  ASSERT_TRUE(listener->read_until("\n\n", within()));
  EXPECT_EQ(f.hub->last_seen(), stamped);
  EXPECT_TRUE(f.hub->extension_connected());
  f.session.clock->advance(1s);
  EXPECT_FALSE(f.hub->extension_connected());
}

TEST(BridgeEvents, AFinishedDictationReachesTheExtensionThroughTheStream) {
  BridgeFixture f;
  f.start(kToken);
  auto listener = f.listen(kToken);
  ASSERT_TRUE(listener);
  ASSERT_EQ(f.post_json("/context", R"({"focus":"Composer"})")->status, 204);

  // A local copy: the preference reaches the delivery as an argument, and the stored settings stay
  // as they were.
  AppConfig settings = f.session.state->config.get();
  settings.cursorIntegration.preferExtensionInsert = true;
  ASSERT_TRUE(deliver_to_extension(*f.hub, "fix the build", settings));
  auto event = listener->read_until("\n\n", within());
  ASSERT_TRUE(event);
  // Skips the six characters of "data: ". The newlines at the end are white space to the JSON
  // parser.
  const auto sent = nlohmann::json::parse(event->substr(6));
  EXPECT_EQ(sent.at("type"), "transcript_ready");
  EXPECT_EQ(sent.at("data").at("text"), "fix the build");
  EXPECT_EQ(sent.at("data").at("target"), "composer");
}

TEST(BridgeEvents, CurlFollowsTheStream) {
  if (!test::program_available("curl")) GTEST_SKIP() << "curl is not installed";
  BridgeFixture f;
  f.start(kToken);
  auto curl =
      test::ChildProcess::start({"curl", "--silent", "--show-error", "--no-buffer", "--noproxy",
                                 "*", "--header", std::string("Authorization: Bearer ") + kToken,
                                 "http://127.0.0.1:" + std::to_string(f.port) + "/events"});
  ASSERT_TRUE(curl);
  // curl connects in its own time, and an insert sent before it has subscribed would be lost to
  // it, as nothing is replayed.
  ASSERT_TRUE(test::eventually([&] { return f.hub->events().receiver_count() == 1; }));
  auto inserted = f.post_json("/insert", R"({"text":"from curl"})");
  ASSERT_TRUE(inserted);
  const std::string id = nlohmann::json::parse(inserted->body).at("id");

  auto line = curl->read_line(test::deadline_in(5s));
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "data: {\"data\":{\"id\":\"" + id +
                       "\",\"target\":\"editor\",\"text\":\"from curl\"},\"ts\":\"2024-05-06T07:08:"
                       "09+00:00\",\"type\":\"transcript_ready\"}");
  // The empty line that ends the event.
  EXPECT_EQ(curl->read_line(test::deadline_in(5s)), "");

  // A stopped server ends the stream: curl sees the end and exits cleanly.
  f.set_bridge(false, f.port, kToken);
  apply_bridge_settings(f.hub);
  EXPECT_EQ(curl->wait(test::deadline_in(5s)), 0);
}

TEST(BridgeEvents, CurlReadsTheStatusWithoutAToken) {
  if (!test::program_available("curl")) GTEST_SKIP() << "curl is not installed";
  BridgeFixture f;
  f.start(kToken);
  // The preview is expected empty below although a transcript is set, because this request carries
  // no token.
  f.session.state->last_transcript.set("hello");
  auto result = test::run_program({"curl", "--silent", "--show-error", "--noproxy", "*",
                                   "--write-out", "\n%{http_code} %{content_type}",
                                   "http://127.0.0.1:" + std::to_string(f.port) + "/status"});
  ASSERT_TRUE(result);
  // This is curl's own exit status; the HTTP status is in the output, after the body.
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(
      result->output,
      R"({"phase":"idle","usageProfile":"balanced","model":"gpt-4o-mini-transcribe","extensionConnected":false,"focus":null,"lastTranscriptPreview":""})"
      "\n200 application/json");
}

TEST(BridgeEvents, CurlPushesTermsAskingToContinueFirst) {
  if (!test::program_available("curl")) GTEST_SKIP() << "curl is not installed";
  BridgeFixture f;
  f.start(kToken);
  std::string body = R"({"terms":[)";
  // Each of these terms leaves a comma behind it, so the list needs the last term, added below
  // without one, to be valid JSON.
  for (int i = 0; i < 40; ++i) body += "\"Term" + std::to_string(i) + std::string(40, 'x') + "\",";
  body += R"("Kubernetes"]})";
  // Without the interim reply curl would wait its whole expect timeout, past the limit below.
  auto result = test::run_program(
      {"curl", "--silent", "--show-error", "--noproxy", "*", "--expect100-timeout", "30",
       "--header", "Expect: 100-continue", "--header", "Content-Type: application/json", "--header",
       std::string("Authorization: Bearer ") + kToken, "--data-binary", body, "--write-out",
       "%{http_code}", "http://127.0.0.1:" + std::to_string(f.port) + "/vocab/suggest"},
      {}, 10s);
  ASSERT_TRUE(result) << "curl did not finish";
  EXPECT_EQ(result->output, "204");
  // The 40 numbered terms and "Kubernetes", all different, so none is merged away.
  EXPECT_EQ(f.hub->suggested_terms().size(), 41u);
}

}  // namespace
}  // namespace vo

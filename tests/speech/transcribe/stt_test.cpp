// The transcription request against the fake service on 127.0.0.1: what is sent, and what each
// kind of reply or failure turns into.

#include "speech/transcribe/stt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "speech/transcribe/stt_request.h"
#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"
#include "support/test_audio_files.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

// Bounds every request of these tests; the stall tests use a much shorter one.
constexpr auto kTestTimeLimit = 5000ms;
// The stall tests wait this long for each stalled reply, so it largely sets their running time.
constexpr auto kStallTimeLimit = 300ms;

// Each test gets its own fake server, a client pointed at it and a short tone as a WAV file. A
// test scripts the reply first, because transcribe blocks until there is a result, and then looks
// at the outcome, the log and what the server recorded. Member order matters: the client takes its
// address from the server and the file is built from the samples. Destruction runs in reverse, so
// the client goes before the server it talks to.
class TranscribeTest : public testing::Test {
 protected:
  // A request that passes the guards, for tests to alter field by field. It borrows its texts and
  // audio, so anything assigned to a field has to outlive the transcribe call.
  TranscriptionRequest request(std::string_view model = "gpt-4o-mini-transcribe") const {
    TranscriptionRequest r;
    r.api_key = "sk-test";
    r.model = model;
    r.language = "en";
    r.prompt = "";
    r.audio_bytes = audio_;
    r.audio_file_name = "audio.wav";
    r.audio_mime = "audio/wav";
    r.duration_ms = 500;
    return r;
  }

  // Runs the request with stdout captured into `log_`.
  Result<TranscriptionOutcome> transcribe(const TranscriptionRequest& r,
                                          HttpClient* through = nullptr) {
    // GoogleTest allows one stdout capture at a time, so a test must not wrap this helper in a
    // capture of its own. The log is replaced on each call; inside a loop it belongs to the latest
    // request.
    testing::internal::CaptureStdout();
    Result<TranscriptionOutcome> result = transcribe_audio(through ? *through : *client_, r);
    log_ = testing::internal::GetCapturedStdout();
    return result;
  }

  // A wrong count is recorded as a failure without stopping, since ASSERT cannot be used in a
  // function that returns a value. With no request at all, an empty record is returned instead of
  // reading the front of an empty list.
  test::RecordedRequest only_request() const {
    const auto requests = fake_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? test::RecordedRequest{} : requests.front();
  }

  test::FakeOpenAiService fake_;
  std::unique_ptr<HttpClient> client_ =
      test::make_loopback_client(fake_.base_url(), kTestTimeLimit);
  // Half a second of sound, in line with the 500 ms the default request states. The samples are
  // kept beside the file so that they can be compared with what the server decodes.
  std::vector<std::int16_t> samples_ = test::tone_samples(0.5);
  std::vector<std::uint8_t> audio_ = test::wav_file(samples_);
  std::string log_;
};

TEST_F(TranscribeTest, StreamedRequestSendsTheFieldsInOrder) {
  // No done event is scripted, so the expected text can only come from joining the two deltas.
  fake_.enqueue(test::kTranscriptionsPath,
                test::event_stream_reply({test::delta_event("Hello"), test::delta_event(" world"),
                                          std::string(test::kDoneMarker)}));
  TranscriptionRequest r = request();
  // The stray spaces and the region are there to be removed: the field must arrive as "en". The
  // prompt below is trimmed as well, but keeps its inner comma and space.
  r.language = " en_US ";
  r.prompt = "  Kestrel, Juniper  ";

  const auto outcome = transcribe(r);

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, TranscriptionOutcome::accepted("Hello world", std::nullopt));
  const test::RecordedRequest sent = only_request();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1/audio/transcriptions");
  EXPECT_EQ(sent.multipart_error, std::nullopt);
  // The order is part of the check, and so is the absence of further parts. The prompt comes last
  // and is sent only when it is not blank, as the next test shows.
  EXPECT_THAT(sent.part_names(),
              ElementsAre("file", "model", "language", "temperature", "stream", "prompt"));
  const test::MultipartPart* file = sent.part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "audio.wav");
  EXPECT_EQ(file->content_type, "audio/wav");
  EXPECT_EQ(file->data, std::string(audio_.begin(), audio_.end()));
  ASSERT_TRUE(sent.audio.has_value()) << sent.audio_error.value_or("");
  EXPECT_EQ(sent.audio->sample_rate, 16000);
  // WAV holds the samples without loss, so they must come back exactly equal.
  EXPECT_EQ(sent.audio->samples, samples_);
  EXPECT_EQ(sent.field("model"), "gpt-4o-mini-transcribe");
  EXPECT_EQ(sent.field("language"), "en");
  EXPECT_EQ(sent.field("temperature"), "0");
  EXPECT_EQ(sent.field("stream"), "true");
  EXPECT_EQ(sent.field("prompt"), "Kestrel, Juniper");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-test");
  // With an Expect header a client may hold back the body until the server sends an interim reply.
  EXPECT_FALSE(sent.has_header("Expect"));
  EXPECT_THAT(sent.header("Content-Type").value_or(""),
              StartsWith("multipart/form-data; boundary="));
  // The pattern has to match the entire log, so a third line would fail. Only the elapsed time is
  // left open, because it differs from run to run.
  EXPECT_THAT(log_,
              MatchesRegex("Velmora Ondrel STT: first delta\n"
                           "Velmora Ondrel STT: ok in [0-9]+ms \\(stream=true, lang=en\\)\n"));
}

// The upper-case name shows that the kind of request is chosen without regard to case, while the
// name itself is sent as typed. The language "auto" goes out as "en", and a prompt of white space
// alone produces no part. Unlike the streamed form, the outcome carries the duration.
TEST_F(TranscribeTest, WhisperModelAsksForOneVerboseDocument) {
  fake_.enqueue(test::kTranscriptionsPath,
                test::json_reply(200, test::verbose_json_body("  Hi there ", 1.5)));
  TranscriptionRequest r = request("WHISPER-1");
  r.language = "auto";
  r.prompt = " \n ";

  const auto outcome = transcribe(r);

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, TranscriptionOutcome::accepted("Hi there", 1.5));
  const test::RecordedRequest sent = only_request();
  EXPECT_THAT(sent.part_names(),
              ElementsAre("file", "model", "language", "temperature", "response_format"));
  EXPECT_EQ(sent.field("model"), "WHISPER-1");
  EXPECT_EQ(sent.field("language"), "en");
  EXPECT_EQ(sent.field("response_format"), "verbose_json");
  EXPECT_THAT(log_,
              MatchesRegex("Velmora Ondrel STT: ok in [0-9]+ms \\(stream=false, lang=en\\)\n"));
}

TEST_F(TranscribeTest, StreamedRequestAnsweredWithOneJsonDocument) {
  // A local server that does not stream answers the streamed request as it would a batch one.
  for (const char* content_type : {"application/json", "Application/JSON; charset=utf-8"}) {
    SCOPED_TRACE(content_type);
    test::FakeReply reply = test::json_reply(200, R"({"text":" Hello there. ","duration":0.5})");
    // The header is overwritten in place so that the reply has one Content-Type and not two. The
    // second value differs in case and carries a parameter, and it must still be recognised as
    // JSON.
    for (auto& [name, value] : reply.headers) {
      if (name == "Content-Type") value = content_type;
    }
    fake_.enqueue(test::kTranscriptionsPath, reply);
    const auto outcome = transcribe(request("gpt-4o-mini-transcribe"));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->ok) << outcome->error.value_or("");
    EXPECT_EQ(outcome->text, "Hello there.");
  }
}

TEST_F(TranscribeTest, EmptyLanguageFieldIsStillSent) {
  fake_.enqueue(test::kTranscriptionsPath, test::event_stream_reply({test::delta_event("Hola")}));
  TranscriptionRequest r = request();
  // Nothing stands before the hyphen, so the language reduces to an empty string. The field is
  // still expected in the form, and the log shows the empty value.
  r.language = "-x";
  const auto outcome = transcribe(r);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(only_request().field("language"), "");
  EXPECT_THAT(log_, HasSubstr("(stream=true, lang=)"));
}

TEST_F(TranscribeTest, ServiceHearsTheMp3ItWasSent) {
  const std::vector<std::uint8_t> mp3 = test::mp3_file(test::tone_samples(1.0));
  ASSERT_FALSE(mp3.empty());
  // The answer comes from what the fake decoded, as a live-chunk test would script it.
  fake_.set_responder(test::kTranscriptionsPath, [](const test::RecordedRequest& sent) {
    // Audio the fake could not decode counts as zero seconds and gives the answer "short", which
    // fails the test. The bound is 0.9 and not 1.0 because MP3 stores whole frames, so the decoded
    // length need not be exact.
    const double seconds = sent.audio ? sent.audio->duration_seconds() : 0.0;
    return test::event_stream_reply({test::delta_event(seconds > 0.9 ? "one second" : "short")});
  });
  TranscriptionRequest r = request();
  r.audio_bytes = mp3;
  r.audio_file_name = "audio.mp3";
  r.audio_mime = "audio/mpeg";

  const auto outcome = transcribe(r);

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->text, "one second");
  const test::RecordedRequest sent = only_request();
  ASSERT_TRUE(sent.audio.has_value()) << sent.audio_error.value_or("");
  EXPECT_EQ(sent.audio->format, "mp3");
  EXPECT_EQ(sent.audio->sample_rate, 16000);
  EXPECT_EQ(sent.audio->channels, 1);
  EXPECT_EQ(sent.part("file")->content_type, "audio/mpeg");
}

TEST_F(TranscribeTest, GuardsFailBeforeAnythingIsSent) {
  // One byte below the minimum of 200, and one byte above the maximum of 25 MiB: 25 × 1,048,576 =
  // 26,214,400.
  const std::vector<std::uint8_t> too_short(199, 0);
  const std::vector<std::uint8_t> too_long(26'214'401, 0);
  // The explicit length keeps the zero byte and the three characters after it; without it the
  // string would end at "sk-".
  const std::string key_with_nul("sk-\0abc", 7);
  // A null audio pointer leaves the fixture's WAV file in place, so such a row differs from a
  // valid request only in its key or media type. In KeyWithC1Control the bytes C2 85 are the UTF-8
  // form of U+0085, a control character outside ASCII, which must be refused like the ASCII ones.
  const struct {
    const char* name;
    std::string key;
    const std::vector<std::uint8_t>* audio;
    std::string_view mime;
    std::string_view error;
  } cases[] = {
      {"BlankKey", " \t\n", nullptr, "audio/wav", kApiKeyMissing},
      {"EmptyKey", "", nullptr, "audio/wav", kApiKeyMissing},
      {"KeyWithTrailingLineFeed", "sk-test\n", nullptr, "audio/wav", kApiKeyControlCharacterError},
      {"KeyWithInjectedHeader", "sk-test\r\nX-Injected: 1", nullptr, "audio/wav",
       kApiKeyControlCharacterError},
      {"KeyWithNul", key_with_nul, nullptr, "audio/wav", kApiKeyControlCharacterError},
      {"KeyWithEscape", "sk-\x1b[0m", nullptr, "audio/wav", kApiKeyControlCharacterError},
      {"KeyWithC1Control", "sk-\xC2\x85test", nullptr, "audio/wav", kApiKeyControlCharacterError},
      {"TooShort", "sk-test", &too_short, "audio/wav", kRecordingTooShort},
      {"TooLong", "sk-test", &too_long, "audio/wav", kRecordingTooLarge},
      {"BadMediaType", "sk-test", nullptr, "audio", "Multipart error: invalid media type"},
      {"MediaTypeWithLineBreak", "sk-test", nullptr, "audio/wav\r\nX: 1",
       "Multipart error: invalid media type"},
  };
  for (const auto& c : cases) {
    TranscriptionRequest r = request();
    r.api_key = c.key;
    if (c.audio != nullptr) r.audio_bytes = *c.audio;
    r.audio_mime = c.mime;
    const auto outcome = transcribe(r);
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_THAT(outcome.error(), StartsWith(std::string(c.error))) << c.name;
    // A request stopped by a guard writes no log line, neither ok nor err.
    EXPECT_EQ(log_, "") << c.name;
  }
  // Checked once after the loop, so it covers the whole table: no row may have reached the server.
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(TranscribeTest, SizeBoundsAreInclusive) {
  // 25 MiB through loopback can take seconds on a loaded machine; this test is not about time.
  auto patient = test::make_loopback_client(fake_.base_url(), 60s);
  // The bytes are not audio at all. The request is still expected to go out, so the guard looks at
  // the size and not at the content.
  const std::vector<std::uint8_t> smallest(200, 1);
  const std::vector<std::uint8_t> largest(26'214'400, 1);
  std::vector<std::size_t> received_sizes;  // only touched by the fake's one connection thread
  fake_.set_responder(test::kTranscriptionsPath, [&](const test::RecordedRequest& sent) {
    received_sizes.push_back(sent.part("file") ? sent.part("file")->data.size() : 0);
    return test::event_stream_reply({test::delta_event("ok")});
  });
  for (const auto* bytes : {&smallest, &largest}) {
    TranscriptionRequest r = request();
    r.audio_bytes = *bytes;
    const auto outcome = transcribe(r, patient.get());
    ASSERT_TRUE(outcome.has_value()) << bytes->size() << ": " << outcome.error();
  }
  EXPECT_THAT(received_sizes, ElementsAre(200u, 26'214'400u));
}

// Three spaces are expected after "Bearer": the separator and the two that belong to the key.
// Trimming therefore plays no part in what is sent, although a key of white space alone is refused
// as missing.
TEST_F(TranscribeTest, KeyIsSentUntrimmed) {
  fake_.enqueue(test::kTranscriptionsPath, test::text_reply(401, "{\"error\":{}}"));
  TranscriptionRequest r = request();
  r.api_key = "  sk-test";
  const auto outcome = transcribe(r);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), kInvalidApiKey);
  EXPECT_EQ(only_request().header("Authorization"), "Bearer   sk-test");
}

TEST_F(TranscribeTest, StatusTexts) {
  const std::string ascii300(300, 'x');
  const std::string ascii200(200, 'y');
  // Two pieces are sent in chunked framing and then the connection is reset before the body ends.
  // The expected message has nothing after its colon, so a body that broke off is left out
  // altogether and not shown in part.
  test::FakeReply cut_short = test::text_reply(500, "the start of a long story");
  cut_short.body_pieces.push_back(std::string(100, 'z'));
  cut_short.framing = test::BodyFraming::chunked;
  cut_short.end = test::ReplyEnd::reset;
  // The 300-byte body is cut to 200 and marked with an ellipsis, while one of exactly 200 stays
  // whole and gets no mark. Code 599 has no standard reason phrase, hence the placeholder in its
  // message.
  const struct {
    const char* name;
    test::FakeReply reply;
    std::string error;
  } cases[] = {
      {"Unauthorized", test::json_reply(401, "{\"error\":{\"message\":\"bad key\"}}"),
       "Invalid API key"},
      {"RateLimited", test::json_reply(429, "{}"), "Rate limited by OpenAI"},
      {"LongBodyCut", test::text_reply(500, ascii300),
       "OpenAI error (500 Internal Server Error): " + std::string(200, 'x') + "\u2026"},
      {"BodyOfExactly200Bytes", test::text_reply(500, ascii200),
       "OpenAI error (500 Internal Server Error): " + ascii200},
      {"BadRequest", test::json_reply(400, "{\"error\":\"file\"}"),
       "OpenAI error (400 Bad Request): {\"error\":\"file\"}"},
      {"UnknownCode", test::text_reply(599, "odd"),
       "OpenAI error (599 <unknown status code>): odd"},
      {"BodyThatBrokeOff", cut_short, "OpenAI error (500 Internal Server Error): "},
  };
  for (const auto& c : cases) {
    // One reply is queued per round and used up by the request that follows, so rows cannot
    // receive each other's replies.
    fake_.enqueue(test::kTranscriptionsPath, c.reply);
    const auto outcome = transcribe(request());
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error(), c.error) << c.name;
    EXPECT_EQ(log_, "") << c.name;
  }
}

TEST_F(TranscribeTest, RefusedPortCannotBeReached) {
  // The address has to be copied out, because the server that supplies it is destroyed at the end
  // of the inner block.
  std::string closed_base_url;
  {
    test::FakeOpenAiService gone;
    closed_base_url = gone.base_url();
  }  // stopped and closed: nothing listens on that port now
  auto client = test::make_loopback_client(closed_base_url, kTestTimeLimit);
  const auto outcome = transcribe(request(), client.get());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "Could not reach OpenAI");
}

TEST_F(TranscribeTest, StallBeforeHeadersTimesOut) {
  auto client = test::make_loopback_client(fake_.base_url(), kStallTimeLimit);
  fake_.enqueue(test::kTranscriptionsPath, test::stall_before_headers_reply());
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = transcribe(request(), client.get());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "Transcription timed out");
  // Four seconds is less than the fixture's usual limit of five, so passing shows that the
  // client's own 300 ms limit ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(log_, "");
}

// Once a successful reply has begun, a failure is no longer an error result: it comes back as an
// outcome with ok false, and an err line is logged. Before the headers, the same stall gives an
// error result and an empty log.
TEST_F(TranscribeTest, StallOrCloseInTheMiddleOfTheBody) {
  auto client = test::make_loopback_client(fake_.base_url(), kStallTimeLimit);
  const struct {
    const char* name;
    std::string_view model;
    test::ReplyEnd end;
    const char* error_start;
  } cases[] = {
      {"StreamStalls", "gpt-4o-mini-transcribe", test::ReplyEnd::stall, "Stream error: "},
      {"StreamResets", "gpt-4o-mini-transcribe", test::ReplyEnd::reset, "Stream error: "},
      {"StreamClosesEarly", "gpt-4o-mini-transcribe", test::ReplyEnd::close, "Stream error: "},
      {"VerboseStalls", "whisper-1", test::ReplyEnd::stall, "Failed to read response: "},
      {"VerboseClosesEarly", "whisper-1", test::ReplyEnd::close, "Failed to read response: "},
  };
  for (const auto& c : cases) {
    // The reply has to suit the model, since the streamed and the verbose form are read by
    // different code. The verbose body is cut inside its string, and the streamed one delivers
    // "Hel" first, which must not be returned as a finished transcript.
    test::FakeReply reply = is_streamed_model(c.model)
                                ? test::event_stream_reply({test::delta_event("Hel")})
                                : test::json_reply(200, "{\"text\":\"Hel");
    reply.framing = test::BodyFraming::chunked;  // sent piece by piece; the body never ends
    reply.end = c.end;
    fake_.enqueue(test::kTranscriptionsPath, reply);
    testing::internal::CaptureStdout();
    const auto outcome = transcribe_audio(*client, request(c.model));
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error();
    EXPECT_FALSE(outcome->ok) << c.name;
    // Only the start is compared, because the rest names the cause, which differs between a stall,
    // a reset and a close.
    EXPECT_THAT(outcome->error.value_or(""), StartsWith(c.error_start)) << c.name;
    EXPECT_THAT(log, HasSubstr("Velmora Ondrel STT: err in ")) << c.name;
  }
}

// No status line ever arrives, so this is an error result and not an outcome. It is also kept
// apart from "Could not reach OpenAI", which stands for a connection that was never made.
TEST_F(TranscribeTest, ConnectionResetBeforeTheReplyIsANetworkError) {
  fake_.enqueue(test::kTranscriptionsPath, test::reset_before_headers_reply());
  const auto outcome = transcribe(request());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_THAT(outcome.error(), StartsWith("Network error: "));
}

TEST_F(TranscribeTest, StreamArrivingInAwkwardPiecesReadsWhole) {
  // The exclamation mark is only in the done event, so the expected text also proves that the done
  // event was read and took precedence over the deltas.
  const std::string body = test::delta_event("Gr\u00fc\u00df") + ": ping\r\n\r\n" +
                           test::delta_event(" dich \u65e5\u672c") +
                           test::done_event("Gr\u00fc\u00df dich \u65e5\u672c!") +
                           std::string(test::kDoneMarker);
  // Cut inside "data:", inside ü (bytes 2 and 3 of its line's delta), between CR and LF, and
  // inside the three-byte 日.
  const std::size_t in_u_umlaut = body.find("\u00fc") + 1;
  const std::size_t between_cr_lf = body.find("\r\n") + 1;
  // The character takes three bytes in UTF-8, so adding 2 cuts before its last one. The search
  // finds it in the second delta, behind the other cuts, which keeps the list of offsets
  // ascending.
  const std::size_t in_nichi = body.find("\u65e5") + 2;
  fake_.enqueue(test::kTranscriptionsPath,
                test::event_stream_reply(
                    test::split_at(body, {3, in_u_umlaut, between_cr_lf, in_nichi}), 20ms));
  const auto outcome = transcribe(request());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->text, "Gr\u00fc\u00df dich \u65e5\u672c!");
}

TEST_F(TranscribeTest, ErrorEventEndsTheStream) {
  test::FakeReply reply = test::event_stream_reply(
      {test::delta_event("partial"), test::error_event("Audio unreadable")});
  reply.end = test::ReplyEnd::stall;  // the reader must stop by itself, not wait for the end
  fake_.enqueue(test::kTranscriptionsPath, reply);
  // A reader that waited for the end would run into the client's time limit and report a stream
  // error instead of the event's own text. The delta "partial" is dropped in favour of the error.
  const auto outcome = transcribe(request());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, TranscriptionOutcome::rejected("Audio unreadable", std::nullopt));
  EXPECT_THAT(log_, HasSubstr("Velmora Ondrel STT: err in "));
}

// The same reply is judged by the requested language: "EN-us" counts as English despite its case
// and region, and "fr" lets the text through. The rejected outcome keeps the duration of 2.0 from
// the reply.
TEST_F(TranscribeTest, MostlyArabicTextIsNoSpeechOnlyForEnglish) {
  const std::string arabic = "\u0645\u0631\u062d\u0628\u0627 \u0628\u0643\u0645";
  for (const auto& [language, accepted] :
       {std::pair{"en", false}, std::pair{"EN-us", false}, std::pair{"fr", true}}) {
    fake_.enqueue(test::kTranscriptionsPath,
                  test::json_reply(200, test::verbose_json_body(arabic, 2.0)));
    TranscriptionRequest r = request("whisper-1");
    r.language = language;
    const auto outcome = transcribe(r);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    if (accepted) {
      EXPECT_EQ(*outcome, TranscriptionOutcome::accepted(arabic, 2.0)) << language;
    } else {
      EXPECT_EQ(*outcome, TranscriptionOutcome::rejected("No speech detected", 2.0)) << language;
      EXPECT_THAT(log_, HasSubstr("Velmora Ondrel STT: err in "));
    }
  }
}

// The transfer itself succeeded, so a malformed document gives an outcome with ok false and not an
// error result.
TEST_F(TranscribeTest, BadVerboseJsonIsAnOutcome) {
  fake_.enqueue(test::kTranscriptionsPath,
                test::json_reply(200, "{\"text\":\"a\",\"duration\":1,\"text\":\"b\"}"));
  const auto outcome = transcribe(request("whisper-1"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->ok);
  EXPECT_THAT(outcome->error.value_or(""),
              StartsWith("Bad JSON from Whisper: duplicate field `text` at line 1 column "));
}

TEST_F(TranscribeTest, TimeLimitFollowsTheDuration) {
  // The guards come first because building the request needs the authorization they return.
  // Nothing is sent in this test; the time limit is read from the built request.
  auto authorization = check_transcription_guards(request());
  ASSERT_TRUE(authorization.has_value());
  TranscriptionRequest r = request();
  r.duration_ms = 10'001;
  EXPECT_EQ(build_transcription_request(r, *authorization)->http.time_limit, 61s);
  // Without a known duration the limit is 120 seconds, the same as the default the client settings
  // carry.
  r.duration_ms = std::nullopt;
  EXPECT_EQ(build_transcription_request(r, *authorization)->http.time_limit, 120s);
}

// Servers that speak the API give their address with its version: the request still reaches the
// transcription endpoint, not /v1/v1/….
TEST_F(TranscribeTest, BaseAddressWithTheApiVersionReachesTheEndpoint) {
  const auto client =
      test::make_client_for_given_address(fake_.base_url() + "/v1/", kTestTimeLimit);
  ASSERT_NE(client, nullptr);
  fake_.enqueue(test::kTranscriptionsPath, test::event_stream_reply({test::delta_event("Hi")}));
  const auto outcome = transcribe(request(), client.get());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->text, "Hi");
  EXPECT_EQ(only_request().path, test::kTranscriptionsPath);
}

// The shared client of the process, pointed at the fake before its first use.
TEST_F(TranscribeTest, SharedClientIsBuiltOnceAndServesTheRequest) {
  // The shared client can be configured only before its first use and lasts as long as the
  // process. If something has already built it, this test cannot point it at its own fake, so it
  // skips instead of failing.
  if (!configure_http_client(test::loopback_client_settings(fake_.base_url(), kTestTimeLimit))) {
    GTEST_SKIP() << "the shared client was already built by an earlier test in this process";
  }
  // Eight threads ask for the client at once, while it may not exist yet. Each writes only to its
  // own element and the vector is not resized, so the threads need no lock; the results are read
  // after all have joined.
  std::vector<HttpClient*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &http_client(); });
  for (auto& thread : threads) thread.join();
  // Equal addresses show that the racing first calls produced a single client.
  for (HttpClient* client : seen) EXPECT_EQ(client, seen.front());
  // After that first use, a further attempt to configure must be refused and not quietly ignored.
  EXPECT_FALSE(configure_http_client(HttpClientSettings{}).has_value());

  fake_.enqueue(test::kTranscriptionsPath, test::event_stream_reply({test::delta_event("shared")}));
  testing::internal::CaptureStdout();
  // This overload takes no client and goes through the shared one, so the fixture's transcribe,
  // which passes a client, cannot be used here.
  const auto outcome = transcribe_audio(request());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->text, "shared");
}

}  // namespace
}  // namespace vo

/*
 * Tests the two ways a transcription reply becomes an outcome: a reader that is fed pieces of an
 * event stream and then finished, and a function that parses one collected JSON body. For the
 * stream, a table of bodies is replayed under different cuts and must give equal outcomes. For the
 * JSON document, the body is wrapped in a successful reply whose content type decides how the
 * bytes are decoded. The stream reader also prints a log line at the first delta, which is why
 * several tests capture stdout.
 */
#include "speech/transcribe/stt_replies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The text goes into the JSON unescaped, so a quote or backslash must arrive already escaped. The
// single line feed at the end completes the line; without it the reader ignores the event.
std::string delta(std::string_view text) {
  return "data: {\"type\":\"transcript.text.delta\",\"delta\":\"" + std::string(text) + "\"}\n";
}
std::string done(std::string_view text) {
  return "data: {\"type\":\"transcript.text.done\",\"text\":\"" + std::string(text) + "\"}\n";
}

// Stops feeding once the reader returns false, but calls finish either way, since that is where
// the outcome comes from. The pieces are views: the strings behind them must live until the call
// returns, which temporaries in the argument list do.
TranscriptionOutcome read_in_pieces(const std::vector<std::string_view>& pieces,
                                    std::string_view prompt = "") {
  StreamedReplyReader reader;
  for (const std::string_view piece : pieces) {
    if (!reader.feed(piece)) break;
  }
  return reader.finish(prompt);
}

struct StreamCase {
  const char* name;
  std::string body;
  TranscriptionOutcome expected;
};

TranscriptionOutcome text(std::string value) {
  return TranscriptionOutcome::accepted(std::move(value), std::nullopt);
}
TranscriptionOutcome error(std::string value) {
  return TranscriptionOutcome::rejected(std::move(value), std::nullopt);
}

// In LaterDoneWins the second done text replaces the first, and the delta after it changes
// nothing. In OtherLinesSkipped the event with two delta keys adds neither "a" nor "b", so one bad
// line costs only itself.
const StreamCase kStreamCases[] = {
    {"DeltasThenDoneMarker", delta("Hel") + delta("lo") + "data: [DONE]\n", text("Hello")},
    {"CrLfLineEnds",
     "data: {\"type\":\"transcript.text.delta\",\"delta\":\"Hel\"}\r\n\r\n"
     "data: {\"type\":\"transcript.text.delta\",\"delta\":\"lo\"}\r\n\r\ndata: [DONE]\r\n",
     text("Hello")},
    {"LastLineWithoutLineFeedIgnored",
     delta("Hel") + "data: {\"type\":\"transcript.text.delta\",\"delta\":\"lo\"}", text("Hel")},
    {"DoneTextWinsOverDeltas", delta("Hel") + delta("lo") + done("Hello, world."),
     text("Hello, world.")},
    {"LaterDoneWins", done("first") + done("second") + delta("x"), text("second")},
    {"OtherLinesSkipped",
     ": keep-alive\nevent: transcript.text.delta\ndata: not json\ndata: {\"type\":5}\n"
     "data: {\"delta\":\"no type\"}\ndata: {\"type\":\"transcript.text.delta\"}\n"
     "data: {\"type\":\"transcript.text.delta\",\"delta\":\"a\",\"delta\":\"b\"}\n" +
         delta("kept") + "\n\n",
     text("kept")},
    {"BareJsonLineAndNoBlankAfterColon",
     "{\"type\":\"transcript.text.delta\",\"delta\":\"one \"}\n"
     "data:{\"type\":\"transcript.text.delta\",\"delta\":\"two\"}\n",
     text("one two")},
    {"ErrorWithoutText", delta("Hel") + "data: {\"type\":\"error\"}\n" + delta("lo"),
     error("Stream error")},
    {"ErrorWithText",
     "data: {\"type\":\"error\",\"text\":\"Audio file might be corrupted\"}\n" + done("ignored"),
     error("Audio file might be corrupted")},
    {"ErrorWithEmptyText", "data: {\"type\":\"error\",\"text\":\"\"}\n", error("Stream error")},
    {"NothingSaid", "data: [DONE]\n", error("No speech detected")},
    {"MultiByteCharacters",
     delta("h\u00e9llo ") + delta("w\u00f6rld \u65e5\u672c ") + delta("\U0001F600"),
     text("h\u00e9llo w\u00f6rld \u65e5\u672c \U0001F600")},
};

// Every reply gives the same outcome however the body is cut into two pieces, and byte by byte:
// lines and characters split between pieces are joined.
TEST(StreamedReplyReaderTest, SameOutcomeAtEverySplitPoint) {
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    // Each replay that contains a delta logs again, so the output of all the replays is captured
    // and dropped.
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_in_pieces({c.body}), c.expected);
    // The bound is inclusive, so the first and last rounds pass one empty piece, which must not
    // alter the outcome.
    for (std::size_t split = 0; split <= c.body.size(); ++split) {
      const std::string_view body = c.body;
      ASSERT_EQ(read_in_pieces({body.substr(0, split), body.substr(split)}), c.expected)
          << "split at byte " << split;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < c.body.size(); ++i)
      bytes.push_back(std::string_view(c.body).substr(i, 1));
    EXPECT_EQ(read_in_pieces(bytes), c.expected) << "byte by byte";
    testing::internal::GetCapturedStdout();
  }
}

// Once the error event is read, feed returns false for good: "b" in the same piece and "c" in a
// later one are both ignored. finish then reports the error and not the text "a" collected before
// it.
TEST(StreamedReplyReaderTest, ErrorEventStopsReading) {
  StreamedReplyReader reader;
  EXPECT_TRUE(reader.feed(delta("a")));
  EXPECT_FALSE(reader.feed("data: {\"type\":\"error\",\"text\":\"quota\"}\n" + delta("b")));
  EXPECT_FALSE(reader.feed(delta("c")));
  EXPECT_EQ(reader.finish(""), error("quota"));
}

// The empty delta must not log, "a" logs and "b" must not log again. Comparing the whole output,
// not a part of it, catches a second line.
TEST(StreamedReplyReaderTest, LogsTheFirstNonEmptyDeltaOnce) {
  testing::internal::CaptureStdout();
  read_in_pieces({delta(""), delta("a"), delta("b")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Velmora Ondrel STT: first delta\n");
}

TEST(StreamedReplyReaderTest, MalformedBytesBecomeReplacementCharacters) {
  testing::internal::CaptureStdout();
  const TranscriptionOutcome outcome = read_in_pieces({delta("caf\xC3"), delta("\xA9!")});
  testing::internal::GetCapturedStdout();
  // Each delta event is decoded as a line of its own, so the split é cannot be joined.
  EXPECT_EQ(outcome, text("caf\uFFFD\uFFFD!"));
}

// The transcript consists only of words from the prompt, here two of its three and without the
// commas, and is expected to count as no speech.
TEST(StreamedReplyReaderTest, FiltersTheTranscriptAgainstThePrompt) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_in_pieces({delta("Kestrel Juniper")}, "Kestrel, Juniper, Saffron"),
            error("No speech detected"));
  testing::internal::GetCapturedStdout();
}

TEST(StreamedReplyReaderTest, ReadFailureNamesTheCause) {
  EXPECT_EQ(StreamedReplyReader::read_failure("transfer closed"),
            error("Stream error: transfer closed"));
}

// Builds a complete reply with status 200 and no headers besides the content type. A test of a
// broken transfer sets the error field afterwards.
CollectedReply verbose(std::string body, std::string content_type = "application/json") {
  CollectedReply reply;
  reply.head = ReplyHead{200, {}, std::move(content_type)};
  reply.body = std::move(body);
  return reply;
}

// Text is trimmed, an integer duration of 2 reads as 2.0, and null counts as absent for both
// fields. A repeated key is accepted here because "task" is not a field that is read; a repeated
// "text" is refused in BadBodiesFailWithoutDuration.
TEST(VerboseReplyTest, ReadsTextAndDuration) {
  EXPECT_EQ(
      read_verbose_reply(verbose("{\"text\":\"  Hi there \",\"duration\":1.5,"
                                 "\"segments\":[{\"text\":1}],\"task\":\"x\",\"task\":\"y\"}"),
                         ""),
      TranscriptionOutcome::accepted("Hi there", 1.5));
  EXPECT_EQ(read_verbose_reply(verbose("{\"text\":\"Hi\",\"duration\":2}"), ""),
            TranscriptionOutcome::accepted("Hi", 2.0));
  EXPECT_EQ(read_verbose_reply(verbose("{\"text\":null,\"duration\":null}"), ""),
            TranscriptionOutcome::rejected("No speech detected", std::nullopt));
}

// The rejection still carries the duration, unlike a body that fails to parse.
TEST(VerboseReplyTest, MissingTextIsNoSpeechWithTheDuration) {
  EXPECT_EQ(read_verbose_reply(verbose("{\"duration\":3.25}"), ""),
            TranscriptionOutcome::rejected("No speech detected", 3.25));
}

// The second row gives a valid duration before the repeated field, yet the outcome must have none:
// a parse failure discards what was already read.
TEST(VerboseReplyTest, BadBodiesFailWithoutDuration) {
  const struct {
    const char* body;
    const char* detail;
  } cases[] = {
      {"not json", "expected value at line 1 column 1"},
      {"{\"text\":\"a\",\"duration\":1.0,\"text\":\"b\"}", "duplicate field `text` at line 1"},
      {"{\"text\":5}", "invalid type: integer `5`, expected a string"},
      {"{\"duration\":\"long\"}", "invalid type: string \"long\", expected f64"},
      {"\"just text\"", "expected struct WhisperResponse"},
  };
  for (const auto& c : cases) {
    const TranscriptionOutcome outcome = read_verbose_reply(verbose(c.body), "");
    EXPECT_FALSE(outcome.ok) << c.body;
    EXPECT_EQ(outcome.duration_s, std::nullopt) << c.body;
    EXPECT_THAT(outcome.error.value_or(""), StartsWith("Bad JSON from Whisper: ")) << c.body;
    EXPECT_THAT(outcome.error.value_or(""), HasSubstr(c.detail)) << c.body;
  }
}

// The body is also incomplete JSON, so the expected message shows that the transfer error is
// reported ahead of any parse error.
TEST(VerboseReplyTest, ReadFailureIsReported) {
  CollectedReply reply = verbose("{\"text\":\"Hi\"");
  reply.error = TransportError{TransportFailure::other, "transfer closed early"};
  EXPECT_EQ(read_verbose_reply(reply, ""),
            TranscriptionOutcome::rejected("Failed to read response: transfer closed early",
                                           std::nullopt));
}

// Byte E9 is é in ISO-8859-1 but is malformed as UTF-8, so without a named character set it
// becomes U+FFFD. An unknown set name falls back to UTF-8, where C3 A9 is é.
TEST(VerboseReplyTest, DecodesByTheNamedCharacterSet) {
  EXPECT_EQ(read_verbose_reply(
                verbose("{\"text\":\"caf\xE9\"}", "application/json; charset=ISO-8859-1"), ""),
            TranscriptionOutcome::accepted("caf\u00e9", std::nullopt));
  EXPECT_EQ(read_verbose_reply(verbose("{\"text\":\"caf\xE9\"}"), ""),
            TranscriptionOutcome::accepted("caf\uFFFD", std::nullopt));
  EXPECT_EQ(read_verbose_reply(
                verbose("{\"text\":\"caf\xC3\xA9\"}", "application/json; charset=no-such-set"), ""),
            TranscriptionOutcome::accepted("caf\u00e9", std::nullopt));
}

}  // namespace
}  // namespace vo

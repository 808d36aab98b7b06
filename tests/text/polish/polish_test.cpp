/*
 * Checks how a dictated transcript becomes a chat completion request and how the reply becomes the
 * polished text with its cost. The prompt tests compare the assembled system prompts byte for
 * byte, and the Markdown tests work on plain strings. The others run polish_text against a fake
 * service on the loopback address: a test queues a reply, calls the fixture's polish, then looks
 * at the result or at the request the service recorded. A reply has to be queued before the call
 * that is to receive it.
 */
#include "text/polish/polish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_client.h"
#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

// The line feed goes between lines, so {"a", "b"} gives "a\nb" with none at the end. Callers that
// need a final one add it themselves.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\n") + lines[i];
  return out;
}

// A second copy of the rules, so a change to POLISH_HARD_RULES alone fails the tests. Neighbouring
// literals without a comma are glued into one line; a comma lost here would merge two rules.
const std::string kHardRules = join_lines({
    "HARD RULES (never break these):",
    "- Use ONLY ideas and facts present in the input. Do not invent, infer, summarize extras, or "
    "add conclusions, transitions, or marketing lines the speaker did not say.",
    "- Do not add titles, headings, or section labels unless the speaker clearly said them.",
    "- Do not use Markdown emphasis (no **bold**, *italic*, or `code`) unless the speaker "
    "explicitly asked for markdown or code formatting.",
    "- Prefer plain text. Use simple - or 1. 2. 3. lists only when the speaker clearly enumerated "
    "items.",
    "- Keep roughly the same length and content as the input; formatting is allowed, rewriting "
    "meaning is not.",
    "- Output only the cleaned text \u2014 no preamble, no quotes around the whole answer.",
});

TEST(PolishPromptTest, RuleBlockAndChatLeadAreExact) {
  EXPECT_EQ(POLISH_HARD_RULES, kHardRules);
  // The size is in bytes, and the dash in the last rule takes three of them in UTF-8.
  EXPECT_EQ(POLISH_HARD_RULES.size(), 708u);
  EXPECT_EQ(DEVELOPER_CHAT_PROMPT.size(), 208u);
  EXPECT_EQ(DEVELOPER_CHAT_PROMPT,
            "You format dictated chat messages for a developer. Use short paragraphs. When the "
            "speaker enumerates items (first, second, third), format as a plain numbered or "
            "bulleted list. Do not change technical terms.\n\n");
  // The chat lead already ends in a blank line, so nothing is put between it and the rules. The
  // closing line says "message" where the profile prompts say "text".
  EXPECT_EQ(chat_polish_system_prompt(), std::string(DEVELOPER_CHAT_PROMPT) + kHardRules +
                                             "\nOutput only the formatted message.");
}

TEST(PolishPromptTest, EachProfileHasItsText) {
  const std::string kDefault =
      "You format raw speech-to-text into clean written text. Fix grammar and punctuation. When "
      "the speaker lists items (one, two, three; first, second; etc.), format as a plain numbered "
      "or bulleted list. Use paragraphs for longer passages. Preserve meaning exactly.";
  const struct {
    std::string profile;
    std::string text;
  } cases[] = {
      {"balanced",
       "You format dictated everyday text. Fix grammar and punctuation. Use paragraphs for longer "
       "passages. Light list formatting when the speaker enumerates items. Preserve meaning "
       "exactly."},
      {"premium",
       "You lightly clean dictated long-form text. Fix grammar and punctuation. Structure into "
       "plain paragraphs. Turn clearly spoken lists into plain numbered or bulleted lists. When "
       "the "
       "speaker says \"new paragraph\" or a section break, insert a blank line. Do not upgrade the "
       "text into a polished essay or product summary."},
      {"programmer",
       "You format dictated text for developers. Keep technical terms exact. Use plain text; only "
       "wrap identifiers in backticks if the speaker clearly said a code name in a code context. "
       "Bullet or numbered lists for steps. No filler."},
      {"conversationalist",
       "You clean up dictated chat messages. Keep tone casual and concise \u2014 like Slack or "
       "WhatsApp, not a blog post. Use short sentences. One or two short paragraphs at most. Light "
       "list formatting only when the speaker clearly enumerates items. Do not add formal intros "
       "or conclusions."},
      {"other", kDefault},
      {"", kDefault},
      {"Writer", kDefault},
      {"Balanced", kDefault},
  };
  // Profile names match exactly: "Writer" and "Balanced" with a capital get the same default text
  // as "other" or an empty name. A blank line separates each of these texts from the rules.
  for (const auto& c : cases) {
    EXPECT_EQ(polish_system_prompt(c.profile),
              c.text + "\n\n" + kHardRules + "\nOutput only the formatted text.")
        << c.profile;
  }
}

// The writer text ends in one line feed, so the rules follow on the next line without the blank
// line that the other profiles have. The substring check at the end pins that joint by itself.
TEST(PolishPromptTest, WriterTextRunsStraightIntoTheRules) {
  const std::string writer =
      join_lines({
          "You turn dictated speech into clear professional business writing. Apply effective "
          "business writing practices without changing facts or adding new ideas:",
          "- Lead with the point: put the main message early (BLUF when appropriate).",
          "- Short paragraphs: about 3\u20135 sentences each; split any block longer than ~7 "
          "lines.",
          "- One main idea per paragraph; start paragraphs with a clear topic sentence when "
          "helpful.",
          "- Prefer active voice and direct sentences; cut filler, redundancy, and wordiness.",
          "- Use plain, precise words; keep a professional tone (not casual chat, not ornate "
          "marketing).",
          "- Format spoken lists as plain numbered or bulleted lists with parallel structure.",
          "- When the speaker says \"new paragraph\" or signals a section break, insert a blank "
          "line.",
          "- Fix grammar and punctuation only.",
      }) +
      "\n";
  const std::string prompt = polish_system_prompt("writer");
  EXPECT_EQ(prompt, writer + kHardRules + "\nOutput only the formatted text.");
  EXPECT_THAT(prompt,
              HasSubstr("- Fix grammar and punctuation only.\nHARD RULES (never break these):"));
}

// Markers pair up from the left: in "***word***" the first two stars go with the first two after
// the word, and one star stays on each side. A marker without a partner is kept, as in "**one**
// two **three", while "x____y" loses a pair with nothing in between.
TEST(StripMarkdownTest, RemovesPairedMarkersOnly) {
  const struct {
    const char* text;
    const char* stripped;
  } cases[] = {
      {"a **word** b", "a word b"},
      {"a __word__ b", "a word b"},
      {"a lone ** marker", "a lone ** marker"},
      {"**one** two **three", "one two **three"},
      {"***word***", "*word*"},
      {"*italic* stays", "*italic* stays"},
      {"x____y", "xy"},
      {"my__var__name", "myvarname"},
      {"**a phrase with __inner__ words**", "a phrase with inner words"},
      {"*__*x*__*", "x"},  // the second pass removes the ** that the first one made
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_markdown_emphasis(c.text), c.stripped) << c.text;
  // This helper handles just the marker it is given, so the underscores stay, and a single marker
  // is no pair.
  EXPECT_EQ(strip_marker_pairs("**a** __b__", "**"), "a __b__");
  EXPECT_EQ(strip_marker_pairs("a**b", "**"), "a**b");
}

class PolishTextTest : public testing::Test {
 protected:
  // A null `through` means the fixture's own client. Tests about addresses and time limits pass a
  // different one.
  Result<PolishResult> polish(std::string_view transcript, std::string_view key = "sk-test",
                              HttpClient* through = nullptr) {
    return polish_text(through ? *through : *client_, key, transcript, "SYSTEM PROMPT");
  }
  void reply_with(test::FakeReply reply) {
    fake_.enqueue(test::kChatCompletionsPath, std::move(reply));
  }

  test::FakeOpenAiService fake_;
  // Members are built in the order of declaration, and the client needs the service's address, so
  // `fake_` has to stay above it. At the end the client is destroyed first.
  std::unique_ptr<HttpClient> client_ = test::make_loopback_client(fake_.base_url(), 5000ms);
};

TEST_F(PolishTextTest, SendsTheRequestBodyWithSortedKeys) {
  reply_with(test::json_reply(200, test::chat_completion_body("Done.", 10, 2)));
  const auto result = polish(" \n one two \"three\" four five \n", "  sk-test ");
  ASSERT_TRUE(result.has_value()) << result.error();

  const auto sent = fake_.requests().at(0);
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  // The two leading blanks of the key follow the one after "Bearer", which makes three: the key is
  // not trimmed at its start. The blank at its end does not show in the recorded header.
  EXPECT_EQ(sent.header("Authorization"), "Bearer   sk-test");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // A client that sends Expect may hold back the body until the server answers, which would delay
  // the request.
  EXPECT_FALSE(sent.has_header("Expect"));
  // Compared as bytes, so the order of the keys counts: "content" before "role", and "messages",
  // "model", "temperature". The transcript has lost its outer white space and its quotes are
  // escaped.
  EXPECT_EQ(sent.body,
            "{\"messages\":[{\"content\":\"SYSTEM PROMPT\",\"role\":\"system\"},"
            "{\"content\":\"Clean up the following dictation. Do not add anything that was not "
            "said:\\n\\none two \\\"three\\\" four five\",\"role\":\"user\"}],"
            "\"model\":\"gpt-4o-mini\",\"temperature\":0.0}");
}

// The polish request goes to the same base as the transcription: a base given with the API's
// version reaches the chat endpoint, not /v1/v1/….
TEST_F(PolishTextTest, BaseAddressWithTheApiVersionReachesTheEndpoint) {
  const auto client = test::make_client_for_given_address(fake_.base_url() + "/v1", 5000ms);
  ASSERT_NE(client, nullptr);
  reply_with(test::json_reply(200, test::chat_completion_body("Done.", 10, 2)));
  const auto result = polish("one two three four five", "sk-test", client.get());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->text, "Done.");
  ASSERT_EQ(fake_.request_count(), 1u);
  EXPECT_EQ(fake_.requests().at(0).path, test::kChatCompletionsPath);
}

TEST_F(PolishTextTest, BlankTranscriptComesBackWithoutARequest) {
  // This key would be refused for its line feed, so success shows that a blank transcript is
  // handled before the key is checked. The text comes back as passed, white space included.
  const auto result = polish(" \t\n ", "sk-bad\nkey");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->text, " \t\n ");
  EXPECT_EQ(result->cost_usd, 0.0);
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(PolishTextTest, KeyWithAControlCharacterIsRefusedBeforeSending) {
  // A CR LF inside the key would begin a new header line in the request. The last key gives its
  // length of 4, because the constructor would otherwise stop at the NUL and keep just "sk".
  for (const std::string& key :
       {std::string("sk-test\n"), std::string("sk-\r\nX-Other: 1"), std::string("sk\0x", 4)}) {
    const auto result = polish("some words to polish here", key);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kApiKeyControlCharacterError);
  }
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(PolishTextTest, ResultRules) {
  // The outer blanks tell the two fallbacks apart: a content string that is empty or blank gives
  // the transcript as passed, while a reply without a content string gives it trimmed.
  const std::string transcript = "  the original words  ";
  const std::string usage = "\"usage\":{\"prompt_tokens\":1000,\"completion_tokens\":200}";
  // 1000 prompt tokens at 0.15 a million make 0.00015 and 200 completion tokens at 0.60 make
  // 0.00012, together 0.00027. The cost is expected even where the transcript is returned in place
  // of a reply.
  const double usage_cost = 1000 / 1'000'000.0 * 0.15 + 200 / 1'000'000.0 * 0.60;
  const struct {
    const char* name;
    std::string body;
    std::string text;
    double cost;
  } cases[] = {
      {"ContentTrimmed",
       "{\"choices\":[{\"message\":{\"content\":\"\\n  Polished text. \\n\"}}]," + usage + "}",
       "Polished text.", usage_cost},
      {"EmptyContentGivesTranscriptAsPassed",
       "{\"choices\":[{\"message\":{\"content\":\"\"}}]," + usage + "}", transcript, usage_cost},
      {"BlankContentGivesTranscriptAsPassed",
       "{\"choices\":[{\"message\":{\"content\":\"  \\n\"}}]}", transcript, 0.0},
      {"NoChoicesGivesTrimmedTranscript", "{" + usage + "}", "the original words", usage_cost},
      {"EmptyChoices", "{\"choices\":[]," + usage + "}", "the original words", usage_cost},
      {"NullContent", "{\"choices\":[{\"message\":{\"content\":null}}]}", "the original words",
       0.0},
      {"NoMessage", "{\"choices\":[{\"index\":0}]}", "the original words", 0.0},
      {"ContentNotAString", "{\"choices\":[{\"message\":{\"content\":[1]}}]}", "the original words",
       0.0},
      {"EmphasisStripped", "{\"choices\":[{\"message\":{\"content\":\"**Bold** and __under__\"}}]}",
       "Bold and under", 0.0},
      {"RepeatedKeyLaterWins",
       "{\"choices\":[{\"message\":{\"content\":\"first\",\"content\":\"second\"}}]}", "second",
       0.0},
  };
  for (const auto& c : cases) {
    reply_with(test::json_reply(200, c.body));
    const auto result = polish(transcript);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    EXPECT_EQ(result->text, c.text) << c.name;
    EXPECT_DOUBLE_EQ(result->cost_usd, c.cost) << c.name;
  }
}

// The two counts are judged separately: an unusable one adds nothing and the other still costs, so
// 1000.0 with 200 gives 0.00012. Both 1000.0 and 1e3 have whole values but are not written as JSON
// integers, so they count as nothing.
TEST_F(PolishTextTest, OnlyNonNegativeIntegerTokenCountsCost) {
  const struct {
    const char* usage;
    double cost;
  } cases[] = {
      {"\"usage\":{\"prompt_tokens\":1000,\"completion_tokens\":200}", 0.00027},
      {"\"usage\":{\"prompt_tokens\":1000.0,\"completion_tokens\":200}", 0.00012},
      {"\"usage\":{\"prompt_tokens\":-5,\"completion_tokens\":200}", 0.00012},
      {"\"usage\":{\"prompt_tokens\":\"1000\",\"completion_tokens\":null}", 0.0},
      {"\"usage\":{\"prompt_tokens\":1e3}", 0.0},
      {"\"usage\":{\"completion_tokens\":1000000}", 0.60},
      {"\"usage\":null", 0.0},
      {"\"other\":1", 0.0},
  };
  for (const auto& c : cases) {
    reply_with(test::json_reply(
        200, std::string("{\"choices\":[{\"message\":{\"content\":\"ok\"}}],") + c.usage + "}"));
    const auto result = polish("some words");
    ASSERT_TRUE(result.has_value()) << c.usage << ": " << result.error();
    // The expected costs are decimal literals, while the result is computed, so the last bits may
    // differ.
    EXPECT_NEAR(result->cost_usd, c.cost, 1e-12) << c.usage;
  }
}

TEST_F(PolishTextTest, Errors) {
  const std::string openai_error =
      "{\n  \"error\": {\n    \"message\": \"Incorrect API key provided\",\n    \"type\": "
      "\"invalid_request_error\"\n  }\n}\n";
  // The connection is reset before the chunked body is complete. The status is known by then, but
  // the partial text is dropped in favour of the general message.
  test::FakeReply error_cut_short = test::text_reply(500, "partial");
  error_cut_short.framing = test::BodyFraming::chunked;
  error_cut_short.end = test::ReplyEnd::reset;
  // The status promises success, so the break itself is the error. The cut text is not valid JSON
  // either, yet the transport's message has to win over the parser's.
  test::FakeReply success_cut_short = test::json_reply(200, "{\"choices\":");
  success_cut_short.framing = test::BodyFraming::chunked;
  success_cut_short.end = test::ReplyEnd::close;
  const struct {
    const char* name;
    test::FakeReply reply;
    std::string error;  // the whole message, or its start when `prefix_only`
    bool prefix_only;
  } cases[] = {
      {"StatusBodyWholeAndUnchanged", test::json_reply(401, openai_error), openai_error, false},
      {"StatusWithEmptyBody", test::text_reply(503, ""), "Polish failed", false},
      {"StatusBodyCutShort", error_cut_short, "Polish failed", false},
      {"NotJson", test::json_reply(200, "<html>"), "expected value at line 1 column 1", false},
      {"SuccessBodyCutShort", success_cut_short, "transfer closed", true},
  };
  for (const auto& c : cases) {
    reply_with(c.reply);
    const auto result = polish("some words to polish");
    ASSERT_FALSE(result.has_value()) << c.name;
    // Just the start is compared, as the rest is the HTTP client's own wording.
    if (c.prefix_only) {
      EXPECT_THAT(result.error(), StartsWith(c.error)) << c.name;
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST_F(PolishTextTest, TransportFailuresGiveTheClientsDescription) {
  std::string closed_base_url;
  {
    // The service ends with this block and stops listening, which leaves a well-formed address
    // that refuses connections.
    test::FakeOpenAiService gone;
    closed_base_url = gone.base_url();
  }
  auto refused = test::make_loopback_client(closed_base_url, 5000ms);
  const auto unreachable = polish("some words", "sk-test", refused.get());
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_THAT(unreachable.error(), HasSubstr("Failed to connect to 127.0.0.1"));

  // This client talks to the same service, so the stalling reply is queued on `fake_`. Its limit
  // of 300 ms ends the wait early, where the fixture's client would hold on for 5000.
  auto impatient = test::make_loopback_client(fake_.base_url(), 300ms);
  reply_with(test::stall_before_headers_reply());
  const auto stalled = polish("some words", "sk-test", impatient.get());
  ASSERT_FALSE(stalled.has_value());
  EXPECT_THAT(stalled.error(), HasSubstr("timed out"));
}

}  // namespace
}  // namespace vo

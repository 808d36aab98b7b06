#pragma once
// AI polish: the cleaned transcript is rewritten by a chat-completion model in the manner of the
// user's usage profile (grammar, punctuation, paragraphs, lists), without adding content.
//
// `polish_text` blocks its thread until the reply has been read (the shared client's 120 s limit
// applies), so the dictation task calls it from a worker thread. The prompt and strip functions
// are pure.

#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

class HttpClient;

inline constexpr std::string_view kChatCompletionsPath = "/v1/chat/completions";
inline constexpr std::string_view kPolishModel = "gpt-4o-mini";
inline constexpr std::string_view kPolishFailed = "Polish failed";

// US dollars per million tokens.
inline constexpr double kPromptTokenPrice = 0.15;
inline constexpr double kCompletionTokenPrice = 0.60;

// The rule block that ends every polish prompt (seven lines, no line feed at the end).
extern const std::string_view POLISH_HARD_RULES;
// The lead of the chat-polish prompt, used while the editor's chat composer has the focus; ends
// in two line feeds.
extern const std::string_view DEVELOPER_CHAT_PROMPT;

// The complete system prompt for a usage profile: "balanced", "premium", "programmer",
// "conversationalist" and "writer" have texts of their own (compared byte for byte); every other
// value gets the default text.
std::string polish_system_prompt(std::string_view usage_profile);

// The complete chat-polish prompt: DEVELOPER_CHAT_PROMPT, the rule block, then the line "Output
// only the formatted message.".
std::string chat_polish_system_prompt();

struct PolishResult {
  std::string text;
  double cost_usd = 0.0;
};

// Rewrites the transcript through the shared client. A blank transcript comes back unchanged at
// no cost, without a request. Errors: the client's description of a transport failure, the
// reply body of an error status unchanged, the JSON reader's error for a body that is not JSON.
Result<PolishResult> polish_text(std::string_view api_key, std::string_view transcript,
                                 std::string_view system_prompt);
// The same through the given client.
Result<PolishResult> polish_text(HttpClient& client, std::string_view api_key,
                                 std::string_view transcript, std::string_view system_prompt);

// The request body: compact JSON, keys in alphabetical order.
std::string polish_request_body(std::string_view system_prompt, std::string_view trimmed_text);

// The text with every complete pair of `marker` removed (the text between kept), left to right,
// in one pass; a last unpaired marker stays.
std::string strip_marker_pairs(std::string_view text, std::string_view marker);

// Paired "**" and "__" removed, pass after pass (at most 8) until nothing changes.
std::string strip_markdown_emphasis(std::string_view text);

}  // namespace vo

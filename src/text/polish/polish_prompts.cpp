// The system prompts of the polish request, one per usage profile. The texts are part of the
// program's behaviour: change them only on purpose (the tests pin them byte for byte).

#include <string>

#include "text/polish/polish.h"

namespace vo {

// The declaration in polish.h gives this constant external linkage; without that include, a
// namespace-scope const would be private to this file. Neighbouring literals are joined as they
// stand, so a line ends only where "\n" is written, and a piece that continues a line needs its
// space at the end.
const std::string_view POLISH_HARD_RULES =
    "HARD RULES (never break these):\n"
    "- Use ONLY ideas and facts present in the input. Do not invent, infer, summarize extras, or "
    "add conclusions, transitions, or marketing lines the speaker did not say.\n"
    "- Do not add titles, headings, or section labels unless the speaker clearly said them.\n"
    "- Do not use Markdown emphasis (no **bold**, *italic*, or `code`) unless the speaker "
    "explicitly asked for markdown or code formatting.\n"
    "- Prefer plain text. Use simple - or 1. 2. 3. lists only when the speaker clearly enumerated "
    "items.\n"
    "- Keep roughly the same length and content as the input; formatting is allowed, rewriting "
    "meaning is not.\n"
    "- Output only the cleaned text \u2014 no preamble, no quotes around the whole answer.";

// Brings its own blank line before the rule block, unlike the profile texts below, which get
// theirs in polish_system_prompt.
const std::string_view DEVELOPER_CHAT_PROMPT =
    "You format dictated chat messages for a developer. Use short paragraphs. When the speaker "
    "enumerates items (first, second, third), format as a plain numbered or bulleted list. Do not "
    "change technical terms.\n\n";

namespace {

// The leading line feed closes the last rule, which has none of its own; without it this sentence
// would run on in the same line.
constexpr std::string_view kFormattedTextEnd = "\nOutput only the formatted text.";
constexpr std::string_view kFormattedMessageEnd = "\nOutput only the formatted message.";

// This and the next four texts end without a line feed, because polish_system_prompt adds the
// blank line after them. One added here would widen the gap.
constexpr std::string_view kBalancedText =
    "You format dictated everyday text. Fix grammar and punctuation. Use paragraphs for longer "
    "passages. Light list formatting when the speaker enumerates items. Preserve meaning exactly.";

constexpr std::string_view kPremiumText =
    "You lightly clean dictated long-form text. Fix grammar and punctuation. Structure into plain "
    "paragraphs. Turn clearly spoken lists into plain numbered or bulleted lists. When the speaker "
    "says \"new paragraph\" or a section break, insert a blank line. Do not upgrade the text into "
    "a polished essay or product summary.";

// Backticks in the answer reach the user, as strip_markdown_emphasis removes only paired "**" and
// "__".
constexpr std::string_view kProgrammerText =
    "You format dictated text for developers. Keep technical terms exact. Use plain text; only "
    "wrap identifiers in backticks if the speaker clearly said a code name in a code context. "
    "Bullet or numbered lists for steps. No filler.";

// Chosen by the usage profile and closed with "formatted text"; the chat prompt built from
// DEVELOPER_CHAT_PROMPT is separate and closes with "formatted message".
constexpr std::string_view kConversationalistText =
    "You clean up dictated chat messages. Keep tone casual and concise \u2014 like Slack or "
    "WhatsApp, not a blog post. Use short sentences. One or two short paragraphs at most. Light "
    "list formatting only when the speaker clearly enumerates items. Do not add formal intros or "
    "conclusions.";

constexpr std::string_view kDefaultText =
    "You format raw speech-to-text into clean written text. Fix grammar and punctuation. When the "
    "speaker lists items (one, two, three; first, second; etc.), format as a plain numbered or "
    "bulleted list. Use paragraphs for longer passages. Preserve meaning exactly.";

// Nine lines, each ending in a line feed, so the rule block follows on the next line.
constexpr std::string_view kWriterText =
    "You turn dictated speech into clear professional business writing. Apply effective business "
    "writing practices without changing facts or adding new ideas:\n"
    "- Lead with the point: put the main message early (BLUF when appropriate).\n"
    "- Short paragraphs: about 3\u20135 sentences each; split any block longer than ~7 lines.\n"
    "- One main idea per paragraph; start paragraphs with a clear topic sentence when helpful.\n"
    "- Prefer active voice and direct sentences; cut filler, redundancy, and wordiness.\n"
    "- Use plain, precise words; keep a professional tone (not casual chat, not ornate "
    "marketing).\n"
    "- Format spoken lists as plain numbered or bulleted lists with parallel structure.\n"
    "- When the speaker says \"new paragraph\" or signals a section break, insert a blank line.\n"
    "- Fix grammar and punctuation only.\n";

// Does not know "writer", which polish_system_prompt handles before calling this; passed here it
// would give the default text. The returned views refer to string literals, so they stay valid for
// the whole run.
std::string_view profile_text(std::string_view usage_profile) {
  if (usage_profile == "balanced") return kBalancedText;
  if (usage_profile == "premium") return kPremiumText;
  if (usage_profile == "programmer") return kProgrammerText;
  if (usage_profile == "conversationalist") return kConversationalistText;
  // Also the answer for an empty name or another spelling, such as "Balanced" with a capital; an
  // unknown profile is not reported.
  return kDefaultText;
}

}  // namespace

std::string polish_system_prompt(std::string_view usage_profile) {
  std::string prompt;
  // The writer text already ends in a line feed, so its rules follow on the very next line. The
  // other texts get two line feeds, which leave one blank line: "premium" gives kPremiumText, a
  // blank line, the rule block and the closing sentence.
  if (usage_profile == "writer") {
    prompt = kWriterText;
  } else {
    prompt = profile_text(usage_profile);
    prompt += "\n\n";
  }
  prompt += POLISH_HARD_RULES;
  prompt += kFormattedTextEnd;
  return prompt;
}

// Takes no profile, so the user's usage profile has no effect on this prompt. Nothing is inserted
// between the parts, since the lead ends in its own line feeds and the closing sentence starts
// with one.
std::string chat_polish_system_prompt() {
  std::string prompt(DEVELOPER_CHAT_PROMPT);
  prompt += POLISH_HARD_RULES;
  prompt += kFormattedMessageEnd;
  return prompt;
}

}  // namespace vo

/*
 * Builds one sentence of expected words by filtering terms and joining the ones that pass. Both
 * builders use join_prompt_terms, which asks is_prompt_term about each trimmed term.
 * build_context_prompt starts from the vocabulary sentence, takes off its full stop and appends
 * the extra terms, each source keeping its own limit.
 */
#include "text/vocabulary/prompt_terms.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/unicode.h"

namespace vo {
namespace {

constexpr std::string_view kPromptTemplate = "The speaker may mention {}.";
constexpr std::string_view kExtendedPromptTemplate = "{}, {}.";
constexpr std::string_view kTermSeparator = ", ";

constexpr std::size_t kMinPromptTermBytes = 3;
constexpr std::size_t kMaxPromptTermBytes = 40;
constexpr std::size_t kMaxVocabTerms = 12;
constexpr std::size_t kMaxExtraTerms = 8;

// Compared after ASCII lower-casing of the trimmed term.
constexpr std::array<std::string_view, 18> kNotPromptTerms = {
    "git",     "npm",      "api",      "json",      "http",       "async",
    "await",   "email",    "openai",   "useref",    "open ai",    "chatgpt",
    "usememo", "chat gpt", "usestate", "useeffect", "usecontext", "usecallback",
};

// The first `limit` qualifying terms, trimmed, joined by ", "; empty when none qualifies.
template <typename Terms, typename TermOf>
std::string join_prompt_terms(const Terms& terms, TermOf term_of, std::size_t limit) {
  std::string joined;
  std::size_t selected = 0;
  for (const auto& item : terms) {
    if (selected == limit) break;
    // The view points into the item, so term_of must return a view of stored text and not of a
    // temporary string. Only terms that pass the test count towards the limit; a rejected one uses
    // up no place.
    const std::string_view term = trim_white_space(term_of(item));
    if (!is_prompt_term(term)) continue;
    if (selected > 0) joined.append(kTermSeparator);
    joined.append(term);
    ++selected;
  }
  return joined;
}

}  // namespace

bool is_prompt_term(std::string_view term) {
  const std::string_view trimmed = trim_white_space(term);
  if (trimmed.size() < kMinPromptTermBytes || trimmed.size() > kMaxPromptTermBytes) return false;
  const std::string lowered = to_lower_ascii(trimmed);
  if (std::find(kNotPromptTerms.begin(), kNotPromptTerms.end(), lowered) != kNotPromptTerms.end()) {
    return false;
  }
  if (trimmed.find_first_of(" -./") != std::string_view::npos) return true;
  // A first character that is a capital, a digit or a non-ASCII byte is accepted, so "TypeScript"
  // passes here. What is left starts in lower case: "kubectl" passes the last test, "useQuery"
  // fails it at the Q.
  if (!is_ascii_lower(static_cast<unsigned char>(trimmed.front()))) return true;
  return std::none_of(trimmed.begin(), trimmed.end(),
                      [](char c) { return is_ascii_upper(static_cast<unsigned char>(c)); });
}

std::string build_vocab_prompt(const AppConfig& config) {
  if (!config.vocabInPrompt) return {};
  const std::string joined = join_prompt_terms(
      config.vocab, [](const VocabEntry& entry) -> std::string_view { return entry.term; },
      kMaxVocabTerms);
  if (joined.empty()) return {};
  return fmt::format(fmt::runtime(kPromptTemplate), joined);
}

std::string build_context_prompt(const AppConfig& config,
                                 const std::vector<std::string>& extra_terms) {
  std::string vocab_prompt = build_vocab_prompt(config);
  if (!config.vocabInPrompt) return {};
  const std::string joined = join_prompt_terms(
      extra_terms, [](const std::string& term) -> std::string_view { return term; },
      kMaxExtraTerms);
  if (joined.empty()) return vocab_prompt;
  if (vocab_prompt.empty()) return fmt::format(fmt::runtime(kPromptTemplate), joined);
  while (!vocab_prompt.empty() && vocab_prompt.back() == '.') vocab_prompt.pop_back();
  // "The speaker may mention Prisma." with the extra term "Redis" becomes "The speaker may mention
  // Prisma, Redis."
  return fmt::format(fmt::runtime(kExtendedPromptTemplate), vocab_prompt, joined);
}

}  // namespace vo

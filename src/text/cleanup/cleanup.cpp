#include "text/cleanup/cleanup.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "text/regex.h"

namespace vo {
namespace {

constexpr std::string_view FILLER_RE = R"((?i)\b(um+|uh+|erm+|ah+|hmm+|huh+)\b[,.]?)";
// The tag "you know" at the very end, set off by a comma or period: "Do you know?" and "what you
// know." are the words of the sentence.
constexpr std::string_view YOU_KNOW_RE = R"((?i)[,.]\s*\byou know\b[.!?,]*\s*$)";
constexpr std::string_view SPACE_RE = R"([ \t]{2,})";

// Forms of the filler pattern that are ordinary words of a dictation language, which the filler
// pass keeps there: German "um" (the preposition of "um neun Uhr", "um zu"), Portuguese "um" (the
// article and numeral of "um carro"). Only exactly these forms: "umm" is a filler there too.
// Elsewhere the pattern's forms are interjections or no words at all: English, French and Spanish
// know "um", "ah", "uh" or "hmm" only as the sounds they are, and Yoruba, Igbo and Hausa write none
// of them as a word.
struct LanguageFillerWords {
  std::string_view language;  // the primary code, lower case
  std::string_view words;     // the kept forms, lower case, as alternatives of a pattern
};
constexpr std::array<LanguageFillerWords, 2> kFillerWordsOfLanguages = {{
    {"de", "um"},
    {"pt", "um"},
}};

// FILLER_RE with a look-ahead that refuses the kept words, in any case, where it starts.
constexpr std::string_view kFillerStart = R"((?i)\b)";
static_assert(FILLER_RE.starts_with(kFillerStart));
std::string filler_pattern_keeping(std::string_view words) {
  return std::string(kFillerStart) + "(?!(?:" + std::string(words) + ")\\b)" +
         std::string(FILLER_RE.substr(kFillerStart.size()));
}

struct Rewrite {
  std::string_view pattern;
  std::string_view replacement;
};

constexpr std::array<Rewrite, 15> kSpokenSymbols = {{
    {R"((?i)\bopen curly brace\b)", "{"},
    {R"((?i)\bclose curly brace\b)", "}"},
    {R"((?i)\bopen bracket\b)", "["},
    {R"((?i)\bclose bracket\b)", "]"},
    {R"((?i)\bopen paren\b)", "("},
    {R"((?i)\bclose paren\b)", ")"},
    {R"((?i)\bopen parenthesis\b)", "("},
    {R"((?i)\bclose parenthesis\b)", ")"},
    {R"((?i)\bnew line\b)", "\n"},
    {R"((?i)\bline break\b)", "\n"},
    {R"((?i)\barrow\b)", "=>"},
    {R"((?i)\bequals sign\b)", "="},
    {R"((?i)\bsemicolon\b)", ";"},
    {R"((?i)\bcolon\b)", ":"},
    {R"((?i)\bbacktick\b)", "`"},
}};

constexpr std::array<Rewrite, 18> kPhraseFixes = {{
    {R"((?i)\bcannot you\b)", "can't you"},
    {R"((?i)\bwhy cannot\b)", "why can't"},
    {R"((?i)\bcannot we\b)", "can't we"},
    {R"((?i)\bcannot I\b)", "can't I"},
    {R"((?i)\bi cannot\b)", "I can't"},
    {R"((?i)\byou cannot\b)", "you can't"},
    {R"((?i)\bwe cannot\b)", "we can't"},
    {R"((?i)\bthey cannot\b)", "they can't"},
    {R"((?i)\bif get\b)", "if this"},
    {R"((?i)\bof get\b)", "of this"},
    {R"((?i)\bon get\b)", "on this"},
    {R"((?i)\bget page\b)", "this page"},
    {R"((?i)\bget thing\b)", "this thing"},
    {R"((?i)\bget modal\b)", "this modal"},
    {R"((?i)\bget one\b)", "this one"},
    {R"((?i)\bget is\b)", "this is"},
    {R"((?i)\bget was\b)", "this was"},
    {R"((?i)\bwondering if get\b)", "wondering if this"},
}};

// A fixed pattern that does not compile is a fault of this program, not of the input.
Regex compile_fixed(std::string_view pattern, const char* internal_error) {
  Result<Regex> compiled = Regex::compile(pattern);
  if (!compiled) {
    log_error("{}: {}", internal_error, compiled.error());
    std::abort();
  }
  return std::move(*compiled);
}

std::vector<Regex> compile_language_fillers() {
  std::vector<Regex> patterns;
  patterns.reserve(kFillerWordsOfLanguages.size());
  for (const LanguageFillerWords& row : kFillerWordsOfLanguages) {
    patterns.push_back(compile_fixed(filler_pattern_keeping(row.words), "filler regex"));
  }
  return patterns;
}

struct FillerPatterns {
  Regex filler = compile_fixed(FILLER_RE, "filler regex");
  // One per row of kFillerWordsOfLanguages, in its order.
  std::vector<Regex> language_fillers = compile_language_fillers();
  Regex you_know = compile_fixed(YOU_KNOW_RE, "you know regex");
  Regex space = compile_fixed(SPACE_RE, "space regex");

  // The filler pattern of a dictation language (a code such as "de" or "pt-BR", any ASCII case).
  const Regex& filler_for(std::string_view language) const {
    const std::string primary = to_lower_ascii(language.substr(0, language.find_first_of("-_")));
    for (std::size_t row = 0; row < kFillerWordsOfLanguages.size(); ++row) {
      if (kFillerWordsOfLanguages[row].language == primary) return language_fillers[row];
    }
    return filler;
  }
};

// Compiled on first use (thread-safe static initialisation) and shared for the process' life;
// never destroyed, so a detached worker still cleaning text while the process exits is safe.
const FillerPatterns& filler_patterns() {
  static const auto* patterns = new FillerPatterns;
  return *patterns;
}

struct CompiledRewrite {
  Regex regex;
  std::string_view replacement;
};

// The tables are compiled once instead of at every call; the matches are the same. A row that
// does not compile is skipped.
template <std::size_t N>
std::vector<CompiledRewrite> compile_table(const std::array<Rewrite, N>& table) {
  std::vector<CompiledRewrite> compiled;
  compiled.reserve(N);
  for (const Rewrite& row : table) {
    Result<Regex> regex = Regex::compile(row.pattern);
    if (regex) compiled.push_back({std::move(*regex), row.replacement});
  }
  return compiled;
}

std::string apply_table(std::string_view text, const std::vector<CompiledRewrite>& table) {
  std::string current = to_valid_utf8_lossy(text);
  std::string next;
  // The replacements are well-formed, so the text stays well-formed.
  for (const CompiledRewrite& row : table) {
    if (row.regex.replace_all_into(current, row.replacement, next, Regex::Subject::valid_utf8) >
        0) {
      current.swap(next);
    }
  }
  return current;
}

std::string replace_plain(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(from, start);
    if (found == std::string_view::npos) break;
    out.append(text.substr(start, found - start));
    out.append(to);
    start = found + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// Upper-cases the first alphabetic character when it is an ASCII lower-case letter; any other
// first letter (a capital, a non-ASCII letter) stays as it is.
void capitalize_first_letter(std::string& text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const DecodedChar decoded = decode_utf8_at(text, offset);
    if (is_alphabetic(decoded.code_point)) {
      if (is_ascii_lower(decoded.code_point)) text[offset] = to_upper_ascii(text[offset]);
      return;
    }
    offset += decoded.byte_length;
  }
}

}  // namespace

std::string remove_fillers(std::string_view text) {
  return remove_fillers(text, "en");
}

std::string remove_fillers(std::string_view text, std::string_view language) {
  constexpr auto kValid = Regex::Subject::valid_utf8;
  const FillerPatterns& patterns = filler_patterns();
  // The first pass checks (and if need be repairs) the UTF-8; its output is well-formed.
  std::string current = patterns.filler_for(language).replace_all(text, " ");
  std::string next;
  patterns.you_know.replace_all_into(current, "", next, kValid);
  patterns.space.replace_all_into(next, " ", current, kValid);
  current = replace_plain(current, " ,", ",");
  current = replace_plain(current, " .", ".");
  std::string trimmed(trim_white_space(current));
  capitalize_first_letter(trimmed);
  return trimmed;
}

std::string replace_spoken_symbols(std::string_view text) {
  static const auto* table = new std::vector<CompiledRewrite>(compile_table(kSpokenSymbols));
  return apply_table(text, *table);
}

std::string apply_phrase_fixes(std::string_view text) {
  static const auto* table = new std::vector<CompiledRewrite>(compile_table(kPhraseFixes));
  return apply_table(text, *table);
}

}  // namespace vo

/*
 * Collects the wrong forms that should turn into a given term. tagged_misspelling_variants does
 * the gathering: table rows and forms derived from the term's spelling go into one list, the
 * user's own texts into another, and the two sorted lists are merged with a mark on what only the
 * user gave. misspelling_variants drops the marks, and suggest_misspellings starts from that
 * result without user texts and adds extras. Everyday words and kept terms are taken out of the
 * generated forms only, so table entries and the user's texts pass untouched.
 */
#include "text/vocabulary/misspellings.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/unicode.h"
#include "common/utf8.h"

namespace vo {
namespace {

// Compared as a whole with the lower-cased text, so entries must be lower case, and a two-word
// form such as "git hub" is not held back by "git" and "hub" standing here. "versal" is listed
// too, yet it stays a mishearing of "vercel", because table rows do not pass this test.
constexpr std::array<std::string_view, 37> COMMON_WORDS = {
    "console", "consume", "current", "tail",  "stack",  "script", "cell",  "nest",
    "ondrel",  "light",   "java",    "type",  "git",    "hub",    "open",  "opens",
    "opening", "opened",  "opener",  "chat",  "pay",    "post",   "gre",   "loom",
    "versal",  "tory",    "tariff",  "prism", "wind",   "stock",  "typed", "oral",
    "cannot",  "can",     "get",     "this",  "cursor",
};

struct TermRow {
  std::string_view key;  // the lower-cased term
  std::span<const std::string_view> values;
};

constexpr std::array<std::string_view, 4> kCursor = {"curser", "courser", "kurser", "cursa"};
constexpr std::array<std::string_view, 2> kGithub = {"git hub", "git-up"};
constexpr std::array<std::string_view, 2> kOpenai = {"open ai", "open a i"};
constexpr std::array<std::string_view, 2> kChatgpt = {"chat gpt", "chat g p t"};
constexpr std::array<std::string_view, 2> kNestjs = {"nest js", "nest j s"};
constexpr std::array<std::string_view, 2> kNextjs = {"next js", "next j s"};
constexpr std::array<std::string_view, 2> kPrisma = {"prizma", "prism a"};
constexpr std::array<std::string_view, 2> kVercel = {"versal", "ver cell"};
constexpr std::array<std::string_view, 2> kVscode = {"vee ess code", "visual studio code"};
constexpr std::array<std::string_view, 1> kDocker = {"docker"};
constexpr std::array<std::string_view, 3> kTypescript = {"type script", "typed script",
                                                         "type-script"};
constexpr std::array<std::string_view, 2> kJavascript = {"java script", "java-script"};
constexpr std::array<std::string_view, 2> kTailwind = {"tail wind", "tailwind css"};
constexpr std::array<std::string_view, 2> kPaystack = {"pay stack", "pay-stock"};
constexpr std::array<std::string_view, 2> kPostgres = {"post gre", "postgress"};
constexpr std::array<std::string_view, 1> kUsestate = {"use state"};
constexpr std::array<std::string_view, 1> kUseeffect = {"use effect"};
// The product's own name, by its first word and whole.
constexpr std::array<std::string_view, 3> kProductFirstWord = {"vel mora", "velmorra", "bell mora"};
constexpr std::array<std::string_view, 4> kProductName = {"vel mora ondrel", "velmora on drel",
                                                          "velmora ondral", "bell mora ondrel"};

// row_for returns the first row whose key equals the lower-cased term, so a key must be lower case
// and unique to be reached. "vscode" and "vs code" are two rows sharing one list.
constexpr std::array<TermRow, 20> MISHEARINGS = {{
    {"cursor", kCursor},
    {"github", kGithub},
    {"openai", kOpenai},
    {"chatgpt", kChatgpt},
    {"nestjs", kNestjs},
    {"nextjs", kNextjs},
    {"prisma", kPrisma},
    {"vercel", kVercel},
    {"vscode", kVscode},
    {"vs code", kVscode},
    {"docker", kDocker},
    {"typescript", kTypescript},
    {"javascript", kJavascript},
    {"tailwind", kTailwind},
    {"paystack", kPaystack},
    {"postgres", kPostgres},
    {"usestate", kUsestate},
    {"useeffect", kUseeffect},
    {"velmora", kProductFirstWord},
    {"velmora ondrel", kProductName},
}};

// Offered as suggestions only: both are everyday words, and misspelling_variants does not return
// them unless the user lists them.
constexpr std::array<std::string_view, 2> kCursorExtras = {"console", "consume"};
constexpr std::array<std::string_view, 1> kTailwindExtras = {"tail wind"};
constexpr std::array<std::string_view, 2> kFrameworkExtras = {"flatter", "clutter"};

constexpr std::array<TermRow, 3> SUGGESTION_EXTRAS = {{
    {"cursor", kCursorExtras},
    {"tailwind", kTailwindExtras},
    {"flutter", kFrameworkExtras},
}};

std::span<const std::string_view> row_for(std::span<const TermRow> table, std::string_view term) {
  const std::string key = to_lower_ascii(term);
  for (const TermRow& row : table) {
    if (row.key == key) return row.values;
  }
  return {};
}

void sort_unique(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The length test comes first: without it the subtraction would wrap around for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// cursor -> curser, cursar, cursour, cursur; docker -> dockor, dockar, dockour.
void add_ending_swaps(std::string_view lowered, std::vector<std::string>& out) {
  if (lowered.size() <= 4) return;
  const std::string_view stem = lowered.substr(0, lowered.size() - 2);
  if (ends_with(lowered, "or")) {
    for (const std::string_view ending : {"er", "ar", "our", "ur"}) {
      out.push_back(std::string(stem) + std::string(ending));
    }
  } else if (ends_with(lowered, "er")) {
    for (const std::string_view ending : {"or", "ar", "our"}) {
      out.push_back(std::string(stem) + std::string(ending));
    }
  }
}

// GitHub -> git hub, OpenAI -> open a i: a space before every capital but the first character,
// ASCII letters lowered.
void add_capital_split(std::string_view term, std::vector<std::string>& out) {
  bool has_capital = false;
  for_each_utf8_char(term, [&](char32_t c, std::size_t, std::size_t) {
    if (is_ascii_upper(c) || is_uppercase(c)) has_capital = true;
  });
  // A term with no capital stops here; "open ai" would otherwise pass the space test at the end
  // unchanged.
  if (!has_capital) return;
  std::string split;
  for_each_utf8_char(term, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (offset > 0 && (is_ascii_upper(c) || is_uppercase(c))) split.push_back(' ');
    split.append(to_lower_ascii(term.substr(offset, length)));
  });
  if (split.find(' ') != std::string::npos) out.push_back(std::move(split));
}

std::vector<std::string> generated_variants(std::string_view term) {
  const std::string_view trimmed = trim_white_space(term);
  if (trimmed.size() < 4) return {};
  const std::string lowered = to_lower_ascii(trimmed);
  std::vector<std::string> generated;
  add_ending_swaps(lowered, generated);
  add_capital_split(trimmed, generated);
  std::erase_if(generated, [&](const std::string& variant) {
    return variant.size() < 3 || equals_ignore_ascii_case(variant, term);
  });
  sort_unique(generated);
  // Tests the whole variant: the term "curser" generates "cursor", which is a common word and is
  // dropped here.
  std::erase_if(generated, [](const std::string& variant) { return is_common_word(variant); });
  return generated;
}

}  // namespace

bool is_common_word(std::string_view word) {
  const std::string lowered = to_lower_ascii(word);
  return std::find(COMMON_WORDS.begin(), COMMON_WORDS.end(), lowered) != COMMON_WORDS.end();
}

std::vector<MisspellingVariant> tagged_misspelling_variants(
    std::string_view term, const std::vector<std::string>& misspellings,
    const std::unordered_set<std::string>& kept_terms) {
  std::vector<std::string> built_in;
  for (const std::string_view mishearing : row_for(MISHEARINGS, term)) {
    built_in.emplace_back(mishearing);
  }
  for (std::string& generated : generated_variants(term)) {
    // Only generated forms give way to kept terms. With "cursar" and "curser" both kept, the term
    // "cursor" loses "cursar", but "curser" remains because the table row supplies it as well.
    if (!kept_terms.contains(to_lower_ascii(generated))) built_in.push_back(std::move(generated));
  }
  // Table and generator can give the same text, as both do with "curser" for "cursor"; the merge
  // below relies on each list being sorted and free of duplicates.
  sort_unique(built_in);
  std::vector<std::string> users;
  for (const std::string& misspelling : misspellings) {
    const std::string_view cleaned = trim_white_space(misspelling);
    if (cleaned.size() >= 2 && !equals_ignore_ascii_case(cleaned, term)) {
      users.emplace_back(cleaned);
    }
  }
  sort_unique(users);

  // Both lists sorted by byte value: merged in that order, a text in both once.
  std::vector<MisspellingVariant> variants;
  variants.reserve(built_in.size() + users.size());
  auto own = users.begin();
  auto other = built_in.begin();
  while (own != users.end() || other != built_in.end()) {
    // For the term "cursor" and the user's "curser" and "kursor", "curser" is in both lists and
    // comes out once, unmarked, while "kursor" is reached after the built-in list has run out and
    // comes out marked as the user's own.
    if (other == built_in.end() || (own != users.end() && *own < *other)) {
      variants.push_back({std::move(*own++), true});
    } else {
      // Steps over the user's copy, so that the built-in one stands for both and users_own is
      // false; one step is enough, as neither list repeats a text.
      if (own != users.end() && *own == *other) ++own;
      variants.push_back({std::move(*other++), false});
    }
  }
  return variants;
}

std::vector<std::string> misspelling_variants(std::string_view term,
                                              const std::vector<std::string>& misspellings,
                                              const std::unordered_set<std::string>& kept_terms) {
  std::vector<std::string> variants;
  for (MisspellingVariant& variant : tagged_misspelling_variants(term, misspellings, kept_terms)) {
    variants.push_back(std::move(variant.text));
  }
  return variants;
}

std::vector<std::string> suggest_misspellings(std::string_view term) {
  std::vector<std::string> suggestions = misspelling_variants(term, {});
  for (const std::string_view extra : row_for(SUGGESTION_EXTRAS, term)) {
    suggestions.emplace_back(extra);
  }
  // Extras are appended out of order and may repeat a variant, as "tail wind" does for "tailwind".
  sort_unique(suggestions);
  // The variants can hold the term itself, ignoring case: the row for "docker" lists "docker",
  // which is dropped here but stays in what misspelling_variants returns.
  std::erase_if(suggestions,
                [&](const std::string& text) { return equals_ignore_ascii_case(text, term); });
  return suggestions;
}

}  // namespace vo

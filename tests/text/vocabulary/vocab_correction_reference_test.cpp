// Checks the prepared, screened vocabulary correction against a literal run of its steps
// (one replace_whole_word per variant and per term, then every heard word against every fuzzy
// term) on generated texts full of near misses, case tricks and punctuation next to terms.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <numeric>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"
#include "settings/stop_words.h"
#include "support/common_terms_pack.h"
#include "text/regex.h"
#include "text/similarity.h"
#include "text/spelling/spelling_dictionary.h"
#include "text/vocabulary/misspellings.h"
#include "text/vocabulary/vocab_correction.h"

namespace vo {
namespace {

// Ordinary words that some terms begin with. The array size must equal the number of words: a
// spare slot would be an empty head, which every term starts with.
constexpr std::array<std::string_view, 18> kHeads = {
    "open",   "chat",  "pay",  "post", "nest", "next", "type",  "git",   "hub",
    "ondrel", "light", "java", "tail", "dock", "wind", "stock", "prism", "oral",
};

// Compares the whole word, with the empty ending standing for the head itself. "dockers" is "dock"
// + "ers" and counts, while "dockyard" does not.
bool is_head_form(std::string_view lw, std::string_view head) {
  for (std::string_view ending : {"", "s", "ed", "ing", "er", "ers"}) {
    if (lw == std::string(head) + std::string(ending)) return true;
  }
  return false;
}

// Decides whether the heard word `w` becomes the term `t`. The order of the tests matters: a match
// that differs only in case is accepted before the common-word, head and similarity tests can
// refuse it, but after the dictionary has kept ordinary lower-case words.
bool literal_replaces(std::string_view w, std::string_view t,
                      const SpellingDictionary* dictionary) {
  // Sizes are in bytes. This also guarantees that the decoded strings further down have a first
  // character.
  if (w.size() < 3 || t.size() < 3) return false;
  // A word the dictionary spells in lower case is an ordinary word, in any case.
  if (dictionary != nullptr && dictionary->is_correct_word(to_lower_ascii(w))) return false;
  if (w.size() == t.size() && equals_ignore_ascii_case(w, t)) return true;
  // Asks again with the letters as heard, because a name such as "Mondays" is spelled only with
  // its capital and fails the lower-case lookup above. It has to follow the case-only match, or a
  // term that the dictionary knows in the heard capitals would not get its own letters.
  if (dictionary != nullptr && dictionary->is_correct_word(w)) return false;
  const std::string lw = to_lower_ascii(w);
  const std::string lt = to_lower_ascii(t);
  if (is_common_word(lw)) return false;
  // Keeps an inflected ordinary word from turning into a term built on it. For "dockers" and
  // "Docker", the head "dock" gives "dock" + "ers", and "docker" starts with "dock" and is longer,
  // so the word stays.
  for (std::string_view head : kHeads) {
    if (is_head_form(lw, head) && lt.starts_with(head) && lt.size() > head.size()) return false;
  }
  // The sizes are unsigned, so the smaller is taken from the larger to avoid wrapping round.
  // "supa" against "supabase" gives 8 - 4 = 4 and is refused.
  const std::size_t gap = lw.size() > lt.size() ? lw.size() - lt.size() : lt.size() - lw.size();
  if (gap > 3) return false;
  // Compares whole code points, not bytes, as two different accented letters can share their first
  // byte. "cubernetes" is turned away from "Kubernetes" here, although it is similar enough for
  // the last test.
  if (decode_utf8(lw).front() != decode_utf8(lt).front()) return false;
  // "kubernetis" and "kubernetes" share 9 of 10 letters in place: Jaro gives (0.9 + 0.9 + 1) / 3 =
  // 0.933, and the common prefix of four lifts it to 0.96, above the limit.
  return jaro_winkler_similarity(lw, lt) >= 0.93;
}

// Returns indexes into `vocab`, not entries. Length is counted in bytes after trimming, so "Señor"
// (6) comes before "React" (5).
std::vector<std::size_t> longest_first(const std::vector<VocabEntry>& vocab) {
  std::vector<std::size_t> order(vocab.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so that terms of equal length keep the order of the vocabulary. Both phases of the
  // literal run depend on this order, and an unstable sort could make the expected result vary.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return trim_white_space(vocab[a].term).size() > trim_white_space(vocab[b].term).size();
  });
  return order;
}

// Whether a stretch of the text that holds the whole match, and is longer than it, is the term.
bool spelled_around(std::string_view text, Regex::Match m, std::string_view t) {
  // A term no longer than the match cannot hold the match and more besides.
  if (t.size() <= m.end - m.begin) return false;
  // Adding on the left keeps the condition right for a text shorter than the term, where
  // subtracting the unsigned sizes would wrap round.
  for (std::size_t start = 0; start + t.size() <= text.size(); ++start) {
    // In "Pi Picoboard" the heard word "Picoboard" covers 3 to 12. The term has 12 bytes, so the
    // stretch from 0 to 12 encloses the word and equals the term.
    if (start <= m.begin && start + t.size() >= m.end &&
        to_lower_ascii(text.substr(start, t.size())) == to_lower_ascii(t)) {
      return true;
    }
  }
  return false;
}

// Whether the text before offset `at` ends a sentence: nothing but white space from the text's
// start, or ".", "!" or "?" and then white space.
bool at_sentence_start(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end == 0) return true;
  // `end < at` demands white space after the mark, so "NET" in "x.NET" opens no sentence. In "We
  // won. Teams", `at` is 8, `end` stops at 7 and the byte before it is the full stop.
  return end < at && (text[end - 1] == '.' || text[end - 1] == '!' || text[end - 1] == '?');
}

// `t` as put in for `occurrence` at `at`: with the sentence's capital where a sentence opens
// with a capital letter and the term's first word is an ordinary lower-case word.
std::string inserted_term(std::string_view text, std::size_t at, std::string_view occurrence,
                          const std::string& t, const SpellingDictionary* dictionary) {
  // Each early return gives the term as stored; the capital is set only when every condition
  // holds. `t` must not be empty, which the callers ensure by their length checks.
  if (dictionary == nullptr || !at_sentence_start(text, at)) return t;
  if (!std::islower(static_cast<unsigned char>(t[0]))) return t;
  if (!is_uppercase(decode_utf8(occurrence).front())) return t;
  // For a term without a space, find gives npos and substr takes the whole term.
  const std::string first_word = t.substr(0, t.find(' '));
  // A capital inside the first word marks a name with its own spelling: "iPhone" stays as it is
  // even at the start of a sentence.
  if (std::any_of(first_word.begin(), first_word.end(),
                  [](unsigned char c) { return std::isupper(c); })) {
    return t;
  }
  if (!dictionary->is_correct_word(first_word)) return t;
  std::string capital = t;
  // Changing one byte is enough, because the first byte was found above to be a lower-case letter.
  capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
  return capital;
}

// replace_whole_word, in any case or (`as_written`) only the pattern text as written, one match
// at a time. The term itself (`term_itself`) leaves an occurrence alone that the dictionary spells
// in lower case, word by word.
std::string replace_literally(std::string_view text, std::string_view pattern_text,
                              const std::string& t, bool as_written, bool term_itself,
                              const SpellingDictionary* dictionary) {
  if (pattern_text.size() < 2) return std::string(text);
  // A word boundary is asked for on both sides even when the pattern has punctuation at its edge.
  // ".net" therefore matches only right after a word character, as in "x.NET", and not after a
  // space. Escaping makes the dot of "m.m" a plain dot.
  Result<Regex> pattern =
      Regex::compile((as_written ? "\\b" : "(?i)\\b") + escape_regex(pattern_text) + "\\b");
  if (!pattern) return std::string(text);
  std::string out;
  // End of the last replaced match. Text from here on has not been copied to `out` yet.
  std::size_t copied = 0;
  pattern->for_each_match(text, [&](std::string_view scanned, Regex::Match m) {
    const std::string_view occurrence = scanned.substr(m.begin, m.end - m.begin);
    // An occurrence already written like the term skips this test. Otherwise it is kept only if
    // the dictionary knows every one of its words in lower case: "ZOOM" stays because "zoom" is a
    // word, but one unknown word in a phrase is enough for the term to go in.
    if (term_itself && dictionary != nullptr && occurrence != t) {
      bool ordinary = true;
      std::size_t words = 0;
      for (std::string_view piece : split_white_space(occurrence)) {
        ++words;
        ordinary = ordinary && dictionary->is_correct_word(to_lower_full(piece));
      }
      // Returning without moving `copied` is what keeps the occurrence: it is copied along with
      // the text before the next replacement, or with the tail. The word count matters because
      // `ordinary` would still be true if there were no pieces at all.
      if (ordinary && words > 0) return;
    }
    out.append(scanned.substr(copied, m.begin - copied));
    out.append(inserted_term(scanned, m.begin, occurrence, t, dictionary));
    copied = m.end;
  });
  // A match of a pattern of two bytes or more ends beyond 0, so 0 here means that nothing was
  // replaced.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// The plain version that the tests compare against. The first phase replaces known misspellings
// and other letter cases, one pattern after another; the second goes once over the result and
// compares each heard word with the fuzzy terms. It favours obvious steps over speed, so a change
// to the correction rules has to be made here too.
std::string literal_corrections(std::string text, const std::vector<VocabEntry>& vocab,
                                const SpellingDictionary* dictionary = nullptr) {
  const std::vector<std::size_t> order = longest_first(vocab);
  std::unordered_set<std::string> terms;
  // Filled before the first replacement, as a term late in the order must already count when the
  // variants of an earlier one are made.
  for (const VocabEntry& entry : vocab) terms.insert(to_lower_ascii(trim_white_space(entry.term)));
  // Each step works on the text the previous one left. "acmegithub" first becomes "Acme git hub",
  // and the shorter term GitHub, which comes later, then turns that into "Acme GitHub".
  for (std::size_t index : order) {
    const std::string t(trim_white_space(vocab[index].term));
    // Skips only the exact phase. A stop word such as "Page" can still be put in by the fuzzy
    // phase below, which does not ask for stop words.
    if (t.size() < 2 || is_stop_word(t)) continue;
    for (const MisspellingVariant& v :
         tagged_misspelling_variants(t, vocab[index].misspellings, terms)) {
      if (is_stop_word(v.text)) continue;
      // The user's own misspelling that is a word of the language: only as it was written.
      const bool as_written =
          v.users_own && dictionary != nullptr && dictionary->is_correct_word(v.text);
      text = dictionary == nullptr
                 ? replace_whole_word(text, v.text, t)
                 : replace_literally(text, v.text, t, as_written, false, dictionary);
    }
    // Replacing the term by itself restores its letter case, as from "GITHUB" to "GitHub". It
    // comes after the term's variants, so it also sees what they put in.
    text = dictionary == nullptr ? replace_whole_word(text, t, t)
                                 : replace_literally(text, t, t, false, true, dictionary);
  }
  std::vector<std::string> fuzzy;
  // Keeps the longest-first order, and the first term that accepts a word wins. With React and
  // Reacts, "react" becomes "React" in the exact phase and then "Reacts" here.
  for (std::size_t index : order) {
    if (is_fuzzy_term(vocab[index].term)) fuzzy.emplace_back(trim_white_space(vocab[index].term));
  }
  if (fuzzy.empty()) return text;
  // Only ASCII letters, apostrophes and hyphens make up a word: "pi-picoboard" is one word, while
  // "naïve" falls into "na" and "ve", both too short to be replaced.
  const Regex word = *Regex::compile("[A-Za-z][A-Za-z'-]*");
  std::string out;
  std::size_t copied = 0;
  word.for_each_match(text, [&](std::string_view scanned, Regex::Match m) {
    const std::string_view w = scanned.substr(m.begin, m.end - m.begin);
    for (const std::string& t : fuzzy) {
      if (!literal_replaces(w, t, dictionary)) continue;
      // Leaves the loop over the terms, not just this term, so a shorter term further on cannot
      // take the word either.
      if (spelled_around(scanned, m, t)) break;  // the text already spells the whole term here
      out.append(scanned.substr(copied, m.begin - copied));
      out.append(inserted_term(scanned, m.begin, w, t, dictionary));
      copied = m.end;
      break;
    }
  });
  // Also covers a run without replacements: `copied` is then 0 and the whole text is appended.
  out.append(std::string_view(text).substr(copied));
  return out;
}

std::vector<VocabEntry> tricky_vocabulary() {
  // Many rows are chosen to interfere with each other: terms that begin other terms (Git, GitHub),
  // terms with punctuation at an edge (.NET, C++), letters outside ASCII, and a misspelling that
  // is a stop word ("code").
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"GitHub", {}},
      {"Git", {"gitt"}},
      {"Hub", {}},
      {"Kubernetes", {"cube netes"}},
      {"Docker", {}},
      {"Dockerfile", {"docker file"}},
      {"React", {}},
      {"Reacts", {}},
      {".NET", {"dot net"}},
      {"C++", {"c plus plus"}},
      {"node.js", {"node js"}},
      {"Señor", {"senor"}},
      {"Straße", {"strasse"}},
      {"Page", {}},
      {"Kode", {"code"}},
      {"useState", {}},
      {"Tailwind", {}},
      {"Cursor", {"kursor"}},
      {"US$", {"us dollars"}},
      {"Velmora Ondrel", {}},
      {"OpenAI", {}},
      {"Supabase", {"supa base"}},
      {"Kotlin", {}},
      {"Sass", {}},
      {"x-ray", {"ex ray"}},
      {"_init_", {"under init"}},
      // A replacement brings in words that a later pattern matches.
      {"Acme git hub", {"acmegithub"}},
      // A replacement joins the term with the word before it ("a.xray" -> "aXray").
      {"Xray", {".xray"}},
      {"Ray", {"axray"}},
      // Patterns that overlap themselves: "ka ka ka" holds one match, not two.
      {"Kaka", {"ka ka"}},
      {"Mom", {"m.m"}},
      // Terms that hold a near match of themselves after a short first word.
      {"Pi Picoboard", {}},
      {"Ed Edwardson", {}},
      {"Al Alvarezz", {}},
  };
  std::vector<VocabEntry> vocab;
  for (const auto& [term, misspellings] : rows) vocab.push_back({term, misspellings, 0});
  return vocab;
}

std::string generated_text(std::mt19937& random) {
  // The escapes are the Kelvin sign and the long s. Simple case folding makes them equal to "k"
  // and "s", but ASCII lower-casing leaves them alone, so they show up any place where the two
  // ways of comparing get mixed.
  static const std::vector<std::string> pieces = {"github",
                                                  "git hub",
                                                  "GIT-UP",
                                                  "gitt",
                                                  "hub",
                                                  "git",
                                                  "kubernetis",
                                                  "cubernetes",
                                                  "cube netes",
                                                  "\u212Aubernetes",
                                                  "dockers",
                                                  "docker",
                                                  "docker file",
                                                  "dockerfile",
                                                  "react",
                                                  "reacts",
                                                  "REACT",
                                                  "dot net",
                                                  ".net",
                                                  "x.NET",
                                                  "c plus plus",
                                                  "c++",
                                                  "node js",
                                                  "node.js",
                                                  "senor",
                                                  "SEÑOR",
                                                  "señores",
                                                  "strasse",
                                                  "STRASSE",
                                                  "straße",
                                                  "page",
                                                  "pages",
                                                  "code",
                                                  "kode",
                                                  "usestate",
                                                  "use state",
                                                  "tail wind",
                                                  "tail",
                                                  "cursor",
                                                  "curser",
                                                  "kursor",
                                                  "us dollars",
                                                  "velmora ondrel",
                                                  "vel mora",
                                                  "open ai",
                                                  "openai",
                                                  "supa base",
                                                  "supabse",
                                                  "kotlin",
                                                  "\u212Aotlin",
                                                  "sass",
                                                  "\u017Fass",
                                                  "ex ray",
                                                  "x-ray",
                                                  "under init",
                                                  "_init_",
                                                  "naïve",
                                                  "acmegithub",
                                                  "a.xray",
                                                  "ka",
                                                  "ka ka",
                                                  "m",
                                                  "m.m",
                                                  "Pi Picoboard",
                                                  "pi-picoboard",
                                                  "picoboard",
                                                  "PI",
                                                  "ed edwardson",
                                                  "Edwardson",
                                                  "ed",
                                                  "Al Alvarezz",
                                                  "alvarezz",
                                                  "alvarez",
                                                  "the",
                                                  "and",
                                                  "we",
                                                  "ship",
                                                  "it",
                                                  "éum",
                                                  "42",
                                                  "_",
                                                  "'",
                                                  "-"};
  // A plain space fills three of the twelve places, so it comes up a quarter of the time. The
  // empty one glues pieces together, and "é" and "_" join them without a word boundary.
  static const std::vector<std::string> separators = {" ", " ", " ", ", ", ". ", "\n",
                                                      "-", "",  "é", "_",  "(",  ")"};
  // Both bounds of the distribution are included, hence the - 1.
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> separator(0, separators.size() - 1);
  std::uniform_int_distribution<int> length(1, 14);
  std::string text;
  for (int i = length(random); i > 0; --i) {
    // Two statements fix the order of the draws. Within one expression the compiler could choose
    // it, and the same seed could give other texts.
    text += pieces[piece(random)];
    text += separators[separator(random)];
  }
  return text;
}

TEST(VocabCorrectionReferenceTest, PreparedRunMatchesLiteralSteps) {
  const std::vector<VocabEntry> vocab = tricky_vocabulary();
  // A fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  for (int i = 0; i < 1500; ++i) {
    const std::string text = generated_text(random);
    SCOPED_TRACE(text);
    // Stops at the first difference; the trace above prints the text that caused it.
    ASSERT_EQ(apply_vocab_corrections(text, vocab), literal_corrections(text, vocab));
  }
}

// With the language's dictionary, a heard word that it spells correctly is only ever given a
// term's letters when it is that term in another case.
TEST(VocabCorrectionReferenceTest, WithADictionaryMatchesLiteralSteps) {
  const auto english = load_installed_spelling_dictionary("en");
  ASSERT_NE(english, nullptr) << "the hunspell-en-us package is not installed";
  std::vector<VocabEntry> vocab = tricky_vocabulary();
  for (VocabEntry& entry : test::common_terms_pack()) vocab.push_back(std::move(entry));
  // Learned corrections whose misspellings are words of the language, one of them a phrase of
  // words and one the same text as a built-in mishearing.
  vocab.push_back({"team's", {"Teams"}, 0});
  vocab.push_back({"Claude code", {"clod code"}, 0});
  // "prism a" is the phrase and "Prism" a single word that the dictionary knows, so the latter
  // counts only as written while "prism" stays.
  vocab.push_back({"Prisma", {"prism a", "Prism"}, 0});
  // A lesson learned with its context, whose term begins with an ordinary lower-case word.
  vocab.push_back({"team's folder", {"Teams folder"}, 0});
  vocab.push_back({"email", {"emial"}, 0});
  // Its capital inside the first word must survive after ". Eye phone", where an ordinary word
  // would be given a capital.
  vocab.push_back({"iPhone", {"eye phone"}, 0});
  const std::string sentence = "I sent two emails to the team about the zoo trip on Mondays";
  // Both sides are checked against the sentence itself, since comparing them only with each other
  // would miss a change that both make.
  EXPECT_EQ(apply_vocab_corrections(sentence, vocab, english.get()), sentence);
  EXPECT_EQ(literal_corrections(sentence, vocab, english.get()), sentence);
  std::mt19937 random(20261217);
  for (int i = 0; i < 1500; ++i) {
    std::string text = generated_text(random);
    // Everyday words that sit a letter or two from a term of the pack.
    for (const char* word :
         {" team ",     " Teams",  " zoo",           " emails ",       " Mondays",   " zoom.",
          " teams",     " TEAMS ", " Goggle",        " goggle,",       " Clod code", " prism",
          " Prism a",   "Team's",  ". Teams folder", "! teams folder", "? Emial",    " ZOOM",
          " Outlook. ", "outlook", " Sass",          "Mondays.",       ". Eye phone"}) {
      // Each word is added one time in four, so about six of the 23 end up in a text. Those
      // without a leading space may join the word before them, and those that start with a mark
      // open a new sentence.
      if (random() % 4 == 0) text += word;
    }
    SCOPED_TRACE(text);
    ASSERT_EQ(apply_vocab_corrections(text, vocab, english.get()),
              literal_corrections(text, vocab, english.get()));
  }
}

// Made-up terms from a few syllables, so that terms share words, one term's misspelling holds
// another term, and replacements meet, overlap and bring in each other's words.
std::vector<VocabEntry> crowded_vocabulary(std::mt19937& random) {
  static const std::vector<std::string> syllables = {"ka", "zor", "vel", "mi", "tra", "lon"};
  std::uniform_int_distribution<std::size_t> syllable(0, syllables.size() - 1);
  std::uniform_int_distribution<int> count(1, 3);
  std::uniform_int_distribution<int> shape(0, 5);
  // Gives one to three syllables in lower-case ASCII, never an empty word; the shapes below rely
  // on both.
  const auto word = [&] {
    std::string w;
    for (int i = count(random); i > 0; --i) w += syllables[syllable(random)];
    return w;
  };
  std::vector<VocabEntry> vocab;
  for (int i = 0; i < 40; ++i) {
    const std::string a = word();
    const std::string b = word();
    std::string term;
    switch (shape(random)) {
      case 0:
        term = a;
        break;
      case 1:
        // Subtracting 32 turns a lower-case ASCII letter into its capital: "kazor" and "mi" make
        // "Kazormi".
        term = std::string(1, static_cast<char>(a[0] - 32)) + a.substr(1) + b;
        break;
      case 2:
        term = a + " " + b;
        break;
      case 3:
        term = a + ".js";
        break;
      case 4:
        term = "." + a;
        break;
      default:
        term = a + "-" + b;
        break;
    }
    // From "ka" and "zor" come "ka zor", "zorka" and "ka.zor". Where the term has the spaced
    // shape, its first misspelling is the term itself.
    vocab.push_back({term, {a + " " + b, b + a, a + "." + b}, 0});
  }
  return vocab;
}

// Strings together terms and misspellings of the given vocabulary, so nearly every piece is
// something to correct. `vocab` must not be empty, or size() - 1 would wrap round.
std::string crowded_text(std::mt19937& random, const std::vector<VocabEntry>& vocab) {
  static const std::vector<std::string> separators = {" ", " ", ", ", ".", "-", "", "\n", " ."};
  std::uniform_int_distribution<std::size_t> entry(0, vocab.size() - 1);
  std::uniform_int_distribution<std::size_t> separator(0, separators.size() - 1);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> length(1, 12);
  std::string text;
  for (int i = length(random); i > 0; --i) {
    const VocabEntry& e = vocab[entry(random)];
    const int k = kind(random);
    // 0 picks the term, and 1 to 3 pick misspellings 0 to 2, so each entry needs at least three of
    // them.
    std::string piece = k == 0 ? e.term : e.misspellings[static_cast<std::size_t>(k - 1)];
    // `i` counts down, so with seven pieces the second (6) and the fifth (3) are in capitals.
    if (i % 3 == 0) {
      for (char& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    text += piece + separators[separator(random)];
  }
  return text;
}

// Runs 30 vocabularies with 60 texts each, 1800 comparisons, all without a dictionary. One engine
// feeds both generators, so an extra draw in either changes everything that follows.
TEST(VocabCorrectionReferenceTest, CrowdedVocabulariesMatchLiteralSteps) {
  std::mt19937 random(77);
  for (int round = 0; round < 30; ++round) {
    const std::vector<VocabEntry> vocab = crowded_vocabulary(random);
    for (int i = 0; i < 60; ++i) {
      const std::string text = crowded_text(random, vocab);
      // The round belongs in the trace because the text alone does not tell which vocabulary was
      // in use.
      SCOPED_TRACE(testing::Message() << "round " << round << ": " << text);
      ASSERT_EQ(apply_vocab_corrections(text, vocab), literal_corrections(text, vocab));
    }
  }
}

}  // namespace
}  // namespace vo

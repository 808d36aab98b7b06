#include "text/vocabulary/vocab_correction.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/common_terms_pack.h"
#include "text/learning/vocab_learn.h"
#include "text/similarity.h"
#include "text/spelling/spelling_dictionary.h"
#include "text/vocabulary/compiled_vocabulary.h"

namespace vo {
namespace {

std::vector<VocabEntry> vocab_of(
    std::vector<std::pair<std::string, std::vector<std::string>>> rows) {
  std::vector<VocabEntry> vocab;
  for (auto& [term, misspellings] : rows) vocab.push_back({term, misspellings, 0});
  return vocab;
}

// The vocabulary, what was said and what the corrections make of it.
struct Case {
  const char* name;
  std::vector<VocabEntry> vocab;
  std::string input;
  std::string expected;
};

void expect_corrected(const std::vector<Case>& cases,
                      const SpellingDictionary* dictionary = nullptr) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_vocab_corrections(c.input, c.vocab, dictionary), c.expected);
  }
}

TEST(ApplyVocabCorrectionsTest, Table) {
  const std::vector<Case> cases = {
      {"empty_vocabulary", {}, "github and stuff", "github and stuff"},
      {"table_row_and_split", vocab_of({{"GitHub", {}}}), "github and git hub",
       "GitHub and GitHub"},
      {"term_in_any_case", vocab_of({{"GitHub", {}}}), "GITHUB", "GitHub"},
      {"fuzzy_kubernetis", vocab_of({{"Kubernetes", {}}}), "on kubernetis now",
       "on Kubernetes now"},
      {"first_letter_differs", vocab_of({{"Kubernetes", {}}}), "cubernetes", "cubernetes"},
      {"fuzzy_supabse", vocab_of({{"Supabase", {}}}), "supabse", "Supabase"},
      {"length_gap_of_four", vocab_of({{"Supabase", {}}}), "supa", "supa"},
      {"head_form_dockers", vocab_of({{"Docker", {}}}), "dockers", "dockers"},
      {"head_form_prisms", vocab_of({{"Prisma", {}}}), "prisms", "prisms"},
      {"table_row_tail_wind", vocab_of({{"Tailwind", {}}}), "tail wind", "Tailwind"},
      {"common_word_tail", vocab_of({{"Tailwind", {}}}), "a tail", "a tail"},
      {"stop_word_misspelling_never_applied", vocab_of({{"Kode", {"code"}}}), "my code", "my code"},
      {"stop_word_term_still_fuzzy", vocab_of({{"Page", {}}}), "page and pages", "Page and Page"},
      {"excluded_terms_exact_only", vocab_of({{"useState", {}}, {"meet", {}}, {"medium", {}}}),
       "usestate mediums meets", "useState mediums meets"},
      {"longer_term_tried_first", vocab_of({{"React", {}}, {"Reacts", {}}}), "react", "Reacts"},
      {"letters_outside_ascii_split_words", vocab_of({{"naive", {}}}), "naïve", "naïve"},
      {"user_misspelling", vocab_of({{"Kubectl", {" cube control "}}}), "run cube control",
       "run Kubectl"},
      {"term_with_dollar", vocab_of({{"US$", {"us dollars"}}}), "in us dollars", "in US$"},
      {"term_with_backslash", vocab_of({{R"(C:\temp)", {"c temp"}}}), "open c temp",
       R"(open C:\temp)"},
      {"term_trimmed", vocab_of({{"  Vercel ", {}}}), "deploy to versal", "deploy to Vercel"},
      {"simple_folding_only", vocab_of({{"Masse", {}}}), "Maße MASSE", "Maße Masse"},
      {"kelvin_sign_is_k", vocab_of({{"Kotlin", {}}}), "\u212Aotlin", "Kotlin"},
      {"term_with_digits_kept_whole", vocab_of({{"Term3", {}}}), "use term3 and Term3",
       "use Term3 and Term3"},
      {"term_holding_its_near_match_kept_whole", vocab_of({{"Pi Picoboard", {}}}),
       "flash the Pi Picoboard now", "flash the Pi Picoboard now"},
      {"term_holding_its_near_match_in_other_case", vocab_of({{"Ed Edwardson", {}}}),
       "ask ed edwardson and ED EDWARDSON", "ask Ed Edwardson and Ed Edwardson"},
      {"term_holding_its_near_match_after_punctuation", vocab_of({{"Al Alvarezz", {}}}),
       "(Al Alvarezz), Al Alvarezz.", "(Al Alvarezz), Al Alvarezz."},
      {"near_match_alone_still_corrected", vocab_of({{"Pi Picoboard", {}}}),
       "flash the picoboard now", "flash the Pi Picoboard now"},
      {"whole_term_elsewhere_does_not_guard", vocab_of({{"Pi Picoboard", {}}}),
       "Pi Picoboard and picoboard", "Pi Picoboard and Pi Picoboard"},
      {"overlapping_matches_leftmost_first", vocab_of({{"Kaka", {"ka ka"}}}), "ka ka ka ka ka",
       "Kaka Kaka ka"},
      {"replacement_joins_the_word_before", vocab_of({{"Xray", {".xray"}}}), "a.xray.xray b",
       "aXrayXray b"},
      {"replacement_brings_in_a_later_pattern",
       vocab_of({{"Acme git hub", {"acmegithub"}}, {"GitHub", {}}}), "acmegithub", "Acme GitHub"},
      {"punctuation_edged_term", vocab_of({{".NET", {"dot net"}}}), "use dot net", "use .NET"},
      // An ending swap of Cursor makes "cursour"; a user who taught that word keeps it.
      {"generated_variant", vocab_of({{"Cursor", {}}}), "the cursour app", "the Cursor app"},
      {"generated_variant_spares_a_learned_term",
       vocab_of({{"Cursor", {}}, {"cursour", {"Cursor"}}}), "the cursour app", "the cursour app"},
      {"users_misspelling_still_replaces_a_term",
       vocab_of({{"Cursor", {"kursor"}}, {"Kursor", {}}}), "the kursor app", "the Cursor app"},
  };
  expect_corrected(cases);
}

TEST(ApplyVocabCorrectionsTest, CorrectlySpelledWordsAreNotNearMatches) {
  const auto english = load_installed_spelling_dictionary("en");
  ASSERT_NE(english, nullptr) << "the hunspell-en-us package is not installed";
  const std::vector<Case> cases = {
      {"everyday_words_of_the_default_pack", test::common_terms_pack(),
       "I sent two emails to the team about the zoo trip on Mondays",
       "I sent two emails to the team about the zoo trip on Mondays"},
      {"capitalised_at_the_start", test::common_terms_pack(), "Team lunch", "Team lunch"},
      // "zoom" is an everyday word in lower case, "monday" no word at all.
      {"term_in_another_case", test::common_terms_pack(), "a zoom call on monday",
       "a zoom call on Monday"},
      {"misspellings_still_exact", test::common_terms_pack(), "an e mail on zune",
       "an email on Zoom"},
      {"unknown_word_still_corrected", vocab_of({{"Kubernetes", {}}}), "on kubernetis now",
       "on Kubernetes now"},
      {"unknown_word_supabse", vocab_of({{"Supabase", {}}}), "supabse", "Supabase"},
      // Page is a stop word, so only the near-match phase sees it: its case-only match too leaves
      // the everyday word alone.
      {"plural_of_a_word_kept", vocab_of({{"Page", {}}}), "page and pages", "page and pages"},
      {"an_everyday_word_stays_beside_terms_near_it", vocab_of({{"React", {}}, {"Reacts", {}}}),
       "react", "react"},
      {"the_term_itself_wins_over_a_longer_one", vocab_of({{"Monday", {}}, {"Mondayz", {}}}),
       "on monday", "on Monday"},
  };
  expect_corrected(cases, english.get());
}

// A misspelling of the user's own that the language's dictionary spells is an ordinary word: it
// is replaced only as it was written. After a History edit taught "Teams" -> "team's", "teams"
// stays; other learned pairs still match in any case, and built-in rules are untouched.
TEST(ApplyVocabCorrectionsTest, ALearnedMisspellingThatIsAWordMatchesOnlyAsWritten) {
  const auto english = load_installed_spelling_dictionary("en");
  ASSERT_NE(english, nullptr) << "the hunspell-en-us package is not installed";
  const auto learned = [](std::vector<VocabEntry> vocab, std::string_view old_text,
                          std::string_view new_text) {
    AppConfig config;
    config.vocab = std::move(vocab);
    EXPECT_FALSE(find_vocab_corrections(config, old_text, new_text, /*lenient=*/true).empty());
    return config.vocab;
  };
  const auto teams = learned({}, "The Teams folder is shared.", "The team's folder is shared.");
  const auto kubernetes =
      learned({}, "we deploy on kubernetis today", "we deploy on Kubernetes today");
  const std::vector<Case> cases = {
      {"the_word_in_another_case_stays", teams, "Both teams play on Sunday.",
       "Both teams play on Sunday."},
      {"as_written_it_is_replaced", teams, "The Teams folder", "The team's folder"},
      {"in_capitals_it_stays", teams, "TEAMS ROCK", "TEAMS ROCK"},
      {"not_a_word_any_case", kubernetes, "Kubernetis and KUBERNETIS", "Kubernetes and Kubernetes"},
      {"a_phrase_any_case", vocab_of({{"Claude code", {"clod code"}}}), "Clod code is out",
       "Claude code is out"},
      {"built_in_mishearings_any_case", vocab_of({{"Prisma", {}}}), "Prism a and PRIZMA",
       "Prisma and Prisma"},
  };
  expect_corrected(cases, english.get());

  // With the default pack, the lesson changes nothing but the form it was taught for.
  const auto pack = test::common_terms_pack();
  const auto taught = learned(pack, "The Teams folder is shared.", "The team's folder is shared.");
  for (const char* spoken : {"Both teams play on Sunday.", "TEAMS", "a zoom call"}) {
    SCOPED_TRACE(spoken);
    EXPECT_EQ(apply_vocab_corrections(spoken, taught, english.get()),
              apply_vocab_corrections(spoken, pack, english.get()));
  }
  EXPECT_EQ(apply_vocab_corrections("The Teams folder", taught, english.get()),
            "The team's folder");

  // Without a dictionary of the language nothing tells a word: the learned pair matches in any
  // case, as it did.
  EXPECT_EQ(apply_vocab_corrections("Both teams play", teams), "Both team's play");
}

// A term that is also an ordinary word of the language ("zoom", "outlook", "teams") leaves that
// word as the speaker said it, in every letter case; a term that is no word, and every
// misspelling of an entry, correct as before.
TEST(ApplyVocabCorrectionsTest, ATermThatIsAnOrdinaryWordLeavesThatWordAlone) {
  struct LanguageCase {
    const char* name;
    const char* language;
    std::string input;
    std::string expected;
  };
  std::vector<VocabEntry> vocab = test::common_terms_pack();
  vocab.push_back(VocabEntry::make("Kubernetes", {"cooper netties"}));
  vocab.push_back(VocabEntry::make("Build", {}));
  vocab.push_back(VocabEntry::make("Google Docs", {}));
  const std::vector<LanguageCase> cases = {
      {"zoom", "en", "Please zoom in on the map.", "Please zoom in on the map."},
      {"outlook", "en", "The outlook is good.", "The outlook is good."},
      {"teams", "en", "Both teams play on Sunday.", "Both teams play on Sunday."},
      {"build", "en", "The build is green.", "The build is green."},
      {"in_capitals", "en", "BOTH TEAMS ZOOM", "BOTH TEAMS ZOOM"},
      {"at_a_sentence_start", "en", "Zoom in. Outlook good.", "Zoom in. Outlook good."},
      {"no_word_takes_the_term", "en", "Deploy kubernetes now.", "Deploy Kubernetes now."},
      {"no_word_in_capitals", "en", "DEPLOY KUBERNETES NOW", "DEPLOY Kubernetes NOW"},
      {"users_misspelling", "en", "Deploy cooper netties now.", "Deploy Kubernetes now."},
      {"pack_misspellings", "en", "Join the zune call in out look.",
       "Join the Zoom call in Outlook."},
      {"a_name_in_lower_case_is_no_word", "en", "a call on monday", "a call on Monday"},
      {"a_phrase_of_words", "en", "Share it in google docs.", "Share it in google docs."},
      {"a_phrase_with_a_name", "en", "Ask velmora ondrel.", "Ask Velmora Ondrel."},
      // The same rule in the languages beside: what is a word there decides.
      {"german_build_is_no_word", "de", "Der build ist grün.", "Der Build ist grün."},
      {"german_zoom_is_a_word", "de", "Ein zoom auf die Karte.", "Ein zoom auf die Karte."},
      {"french_zoom_is_a_word", "fr", "Fais un zoom sur la carte.", "Fais un zoom sur la carte."},
      {"spanish_zoom_is_no_word", "es", "Una llamada por zoom.", "Una llamada por Zoom."},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dictionary = load_installed_spelling_dictionary(c.language);
    ASSERT_NE(dictionary, nullptr) << "no installed dictionary of " << c.language;
    EXPECT_EQ(apply_vocab_corrections(c.input, vocab, dictionary.get()), c.expected);
  }
  // Without a dictionary of the language nothing tells a word: every case takes the term's.
  EXPECT_EQ(apply_vocab_corrections("Please zoom in on the map.", vocab),
            "Please Zoom in on the map.");
}

// A non-ASCII or very long pattern is matched by its regular expression over the whole text; the
// rules of ordinary words hold there as well.
TEST(ApplyVocabCorrectionsTest, OrdinaryWordRulesHoldForPatternsMatchedAsRegularExpressions) {
  const auto german = load_installed_spelling_dictionary("de");
  ASSERT_NE(german, nullptr) << "the hunspell-de-de package is not installed";
  const auto vocab = vocab_of({{"Uber", {"Über", "Übr"}}, {"Müller", {}}, {"Schön", {}}});
  const std::vector<Case> cases = {
      // The user's own "Über" is a German word: only as written.
      {"the_word_in_lower_case_stays", vocab, "Wir reden über das Thema.",
       "Wir reden über das Thema."},
      {"as_written_it_is_replaced", vocab, "Ich fahre mit Über.", "Ich fahre mit Uber."},
      {"a_misspelling_that_is_no_word_any_case", vocab, "Mit übr und ÜBR.", "Mit Uber und Uber."},
      {"a_non_ascii_term_that_is_no_word", vocab, "Frau müller kommt.", "Frau Müller kommt."},
      // The surname Schön is the adjective "schön" in lower case.
      {"a_non_ascii_term_that_is_a_word", vocab, "Das Wetter ist schön.", "Das Wetter ist schön."},
  };
  expect_corrected(cases, german.get());
}

// Where a correction puts an ordinary lower-case word at the start of a sentence, the sentence
// keeps its capital; a term whose first word is a name keeps its letters there too.
TEST(ApplyVocabCorrectionsTest, ACorrectionAtASentenceStartKeepsTheCapital) {
  const auto english = load_installed_spelling_dictionary("en");
  ASSERT_NE(english, nullptr) << "the hunspell-en-us package is not installed";
  const auto folder = vocab_of({{"team's folder", {"Teams folder"}}});
  const std::vector<Case> cases = {
      {"text_start", folder, "Teams folder is shared.", "Team's folder is shared."},
      {"after_a_full_stop", folder, "We won. Teams folder is shared.",
       "We won. Team's folder is shared."},
      {"after_a_question_mark", folder, "Ready? Teams folder now.", "Ready? Team's folder now."},
      {"inside_a_sentence", folder, "The Teams folder is shared.", "The team's folder is shared."},
      {"a_lower_case_start_stays_lower", folder, "teams folder is shared.",
       "team's folder is shared."},
      {"after_a_comma", folder, "Yes, Teams folder.", "Yes, team's folder."},
      {"a_name_keeps_its_letters", vocab_of({{"npm", {"en pee em"}}}), "En pee em install.",
       "npm install."},
      {"a_camel_case_term", vocab_of({{"iPhone", {"eye phone"}}}), "Eye phone sales.",
       "iPhone sales."},
      {"near_match_of_an_ordinary_word", vocab_of({{"email", {}}}), "Emial me. Then emial.",
       "Email me. Then email."},
      {"regular_expression_path", vocab_of({{"naive user", {"naïve usr"}}}),
       "Naïve usr here. A naïve usr.", "Naive user here. A naive user."},
  };
  expect_corrected(cases, english.get());
  // Without a dictionary nothing tells an ordinary word from a name: the term as stored.
  EXPECT_EQ(apply_vocab_corrections("Teams folder is shared.", folder), "team's folder is shared.");
}

TEST(ApplyVocabCorrectionsTest, CubernetesIsRefusedOnlyByTheFirstLetter) {
  // Same length and similar enough: only the first-letter test keeps it.
  EXPECT_GE(jaro_winkler_similarity("cubernetes", "kubernetes"), 0.93);
  EXPECT_EQ(apply_vocab_corrections("cubernetes", vocab_of({{"Kubernetes", {}}})), "cubernetes");
}

TEST(ApplyVocabCorrectionsTest, EqualContentSharesOneCompiledVocabulary) {
  const auto vocab = vocab_of({{"GitHub", {"git hub"}}, {"Docker", {}}});
  auto copy = vocab;
  copy[0].addedAt = 12345;  // not part of the content
  EXPECT_EQ(compile_vocabulary(vocab), compile_vocabulary(copy));
  copy[1].misspellings.push_back("docka");
  EXPECT_NE(compile_vocabulary(vocab), compile_vocabulary(copy));
  EXPECT_EQ(apply_vocab_corrections("docka", copy), "Docker");
  EXPECT_EQ(apply_vocab_corrections("docka", vocab), "docka");
}

TEST(ApplyVocabCorrectionsTest, ConcurrentCallsWithChangingVocabularies) {
  // More distinct vocabularies than the cache keeps, so entries are built and evicted while
  // other threads use them.
  const std::vector<std::string> names = {"Alpha", "Bravo",   "Charlie", "Delta",
                                          "Echo",  "Foxtrot", "Golf",    "Hotel"};
  std::vector<std::vector<VocabEntry>> vocabularies;
  for (const std::string& name : names) {
    vocabularies.push_back(vocab_of({{"Kubernetes", {}}, {name, {"zz " + name}}}));
  }
  const std::string text = "kubernetis zz delta zz echo";
  std::vector<std::string> expected;
  for (const auto& vocab : vocabularies) expected.push_back(apply_vocab_corrections(text, vocab));
  EXPECT_EQ(expected[3], "Kubernetes Delta zz echo");

  std::vector<int> mismatches(6, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::size_t which = static_cast<std::size_t>(i * 7 + t) % vocabularies.size();
        if (apply_vocab_corrections(text, vocabularies[which]) != expected[which]) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

TEST(ReplaceWholeWordTest, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"whole_words_any_case", "Git git GIT gitty", "git", "Git", "Git Git Git gitty"},
      {"literal_replacement", "x a.b y", "a.b", "$1\\0", "x $1\\0 y"},
      {"pattern_escaped", "axb", "a.b", "X", "axb"},
      {"too_short_pattern", "a b", "a", "X", "a b"},
      {"non_ascii_simple_folding", "ÉCOLE", "école", "École", "École"},
      {"no_full_folding", "Maße", "masse", "Masse", "Maße"},
      {"unicode_word_boundary", "cafés café", "café", "Café", "cafés Café"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_whole_word(c.text, c.pattern, c.replacement), c.expected);
  }
}

TEST(IsFuzzyTermTest, Table) {
  struct Case {
    const char* term;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"ab", false},     {"  ab  ", false},    {"useQuery", false}, {"useState", false},
      {"OpenAI", false}, {" meet ", false},    {"next.js", true},   {"my-app", true},
      {"foo bar", true}, {"Kubernetes", true}, {"kubectl", true},   {"iPhone", false},
      {"3com", true},    {"éclair", true},     {"Page", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(is_fuzzy_term(c.term), c.expected);
  }
}

}  // namespace
}  // namespace vo

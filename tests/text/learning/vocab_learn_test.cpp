// Vocabulary learning from edits: the word tests, the edit gate, the pairs each mode learns,
// the merge into the vocabulary, and putting the result in place with its announcements.

#include "text/learning/vocab_learn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unicode.h"
#include "settings/settings_json.h"
#include "support/common_terms_pack.h"
#include "support/recording_vocab_host.h"
#include "text/learning/learning_text.h"
#include "text/spelling/spelling_dictionary.h"
#include "text/vocabulary/vocab_correction.h"

namespace vo {
namespace {

using test::RecordingVocabHost;
using Call = RecordingVocabHost::Call;

// Copies the words into strings of their own, so the result outlives `text` and compares directly
// with the expected lists.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view word : split_words(text)) out.emplace_back(word);
  return out;
}

// The scanning shortcuts must answer exactly as the Unicode helpers.
TEST(LearningTextTest, SpacesAndTrimmingMatchTheUnicodeHelpers) {
  // The range ends just above U+3000, the highest code point with the Unicode White_Space
  // property, so it covers all of them.
  for (char32_t c = 0; c < 0x3100; ++c) {
    // ASSERT stops at the first difference instead of printing thousands. The cast is there to
    // print the code point as a number.
    ASSERT_EQ(is_space_character(c), is_white_space(c)) << static_cast<unsigned>(c);
  }
  // Several texts end in or contain cut-off UTF-8: E3 80 is the start of U+3000 (E3 80 80), and E2
  // 80 that of U+2003 and its neighbours. Trimming that works on bytes must not take such a
  // fragment for a space unless the Unicode helper does.
  const std::vector<std::string> texts = {"",
                                          "   ",
                                          " \t\nword\r\n",
                                          "\u00a0\u3000wörd\u2029",
                                          "\x1c word\x1f",
                                          "word\u00a0 \u3000",
                                          "x\xc3",
                                          "\u3000",
                                          "a \x80",
                                          "é\u00a0é\u2003",
                                          "\xc3\xa9\xe3\x80",
                                          "a\xff b \xc3",
                                          "\xe2\x80 x \xe2\x80",
                                          "inner  space kept"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The reference is the other function, not a written result, so a change to either one's idea
    // of white space shows up here.
    EXPECT_EQ(trim_spaces(text), trim_white_space(text));
  }
}

TEST(SplitWordsTest, StripsPunctuationAtTheEndsOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> words;
  };
  // Inside a word punctuation stays, so "a.b" is one word here, although is_word turns it down.
  // Splitting decides where words end, and the word test decides later whether one may be learned.
  const std::vector<Case> cases = {
      {"apostrophe_kept", "don't,", {"don't"}},
      {"hyphen_kept", "(e-mail)", {"e-mail"}},
      {"inner_dot_kept", "a.b", {"a.b"}},
      {"runs_of_white_space", "  hello \t\n world  ", {"hello", "world"}},
      {"punctuation_only_dropped", "hello !!! ... world", {"hello", "world"}},
      {"letters_of_every_script", "«Zürich», ¿Qué? 東京。", {"Zürich", "Qué", "東京"}},
      {"unicode_white_space_splits", "one\u00a0two\u3000three", {"one", "two", "three"}},
      {"digits_are_word_characters", "v2 (2024)", {"v2", "2024"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(words_of(c.text), c.words);
  }
}

// A word has at least two bytes, and an apostrophe or hyphen is allowed within it, but a dot or a
// space is not.
TEST(IsWordTest, Table) {
  EXPECT_TRUE(is_word("ab"));
  EXPECT_TRUE(is_word("don't"));
  EXPECT_TRUE(is_word("e-mail"));
  EXPECT_TRUE(is_word("Zü"));
  EXPECT_TRUE(is_word("42"));
  EXPECT_TRUE(is_word("ü"));  // one letter, but two bytes: the rule counts bytes
  EXPECT_FALSE(is_word("a"));
  // split_words hands such a token over whole, so this test is what keeps it out of the
  // vocabulary.
  EXPECT_FALSE(is_word("a.b"));
  EXPECT_FALSE(is_word("two words"));
  EXPECT_FALSE(is_word(""));
}

// The lookup ignores ASCII case but does not trim, as " the" shows, so the caller has to pass a
// bare word.
TEST(LearningStopWordsTest, AsciiCaseOnly) {
  EXPECT_TRUE(is_learning_stop_word("the"));
  EXPECT_TRUE(is_learning_stop_word("CANNOT"));
  EXPECT_TRUE(is_learning_stop_word("Get"));
  EXPECT_FALSE(is_learning_stop_word("their"));  // a stop word elsewhere, not here
  EXPECT_FALSE(is_learning_stop_word("can't"));
  EXPECT_FALSE(is_learning_stop_word(" the"));
}

// True when one word is the other plus something at its end, ignoring case and in either order:
// "tests" extends "test", and "postgress" extends "Postgres". A shared ending, as in "react" and
// "preact", does not count.
TEST(PrefixVariantTest, Table) {
  EXPECT_TRUE(is_prefix_variant("tests", "test"));
  EXPECT_TRUE(is_prefix_variant("Postgres", "postgress"));
  EXPECT_FALSE(is_prefix_variant("PyCharm", "pycharm"));  // equal ignoring case
  EXPECT_FALSE(is_prefix_variant("abcd", "abce"));        // same length, different
  EXPECT_FALSE(is_prefix_variant("react", "preact"));
}

// The two modes differ in the loose rule: "grafana" to "graphql" shares just "gra", which lenient
// accepts and strict does not. Four shared letters are enough for both, as "kube" in "kubectl" and
// "kubernetes".
TEST(LearnableCorrectionTest, TablePerMode) {
  struct Case {
    const char* name;
    std::string old_word;
    std::string new_word;
    bool lenient;
    bool strict;
  };
  // Several rows look close enough but must still fail. "tests" to "test" is one letter away, yet
  // a prefix variant. "vercel" and "versailles" share "ver" but are 6 and 10 bytes long. "teh" has
  // just three bytes.
  const std::vector<Case> cases = {
      {"jason_to_json", "jason", "JSON", true, true},
      {"kubernetis", "kubernetis", "Kubernetes", true, true},
      {"teh_too_short", "teh", "the", false, false},
      {"tests_prefix_variant", "tests", "test", false, false},
      {"postgress_prefix_variant", "Postgress", "Postgres", false, false},
      {"pycharm_equal_ignoring_case", "PyCharm", "pycharm", false, false},
      {"clod_claude_too_short_for_the_loose_rule", "clod", "Claude", false, false},
      {"shared_prefix_of_four", "kubectl", "kubernetes", true, true},
      {"loose_rule_lenient_only", "grafana", "graphql", true, false},
      {"loose_rule_length_difference", "vercel", "versailles", false, false},
      {"stop_word", "about", "abouts", false, false},
      {"not_a_word", "e.g.x", "exgx", false, false},
      {"shortened_by_two", "kubernetess", "kubernete", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument here means strict, so false asks for the lenient answer.
    // find_vocab_corrections takes the opposite flag, where true means lenient.
    EXPECT_EQ(is_learnable_correction(c.old_word, c.new_word, false), c.lenient);
    EXPECT_EQ(is_learnable_correction(c.old_word, c.new_word, true), c.strict);
  }
}

TEST(SimilarEditTest, GateRules) {
  // Equal apart from surrounding white space, case counting.
  EXPECT_FALSE(is_similar_edit("  hello world  ", "hello world", 0.4));
  // A change of case alone is an edit: the check for equality folds nothing, unlike the count of
  // kept words.
  EXPECT_TRUE(is_similar_edit("hello world", "Hello world", 0.4));
  // Mostly deleted: at most 7 bytes left (trimmed) of at least 21; any threshold.
  EXPECT_FALSE(is_similar_edit("the quick brown fox jumps", "  fox  ", 0.0));
  // "fox jump" is 8 bytes, one more than counts as mostly deleted, so the zero threshold lets it
  // through.
  EXPECT_TRUE(is_similar_edit("the quick brown fox jumps", "fox jump", 0.0));
  // Just 3 bytes are left, but the old text has 20, one short of the 21 that the deletion rule
  // needs.
  EXPECT_TRUE(is_similar_edit("the quick brown foxy", "fox", 0.0));
  // No word kept, but the characters are close.
  EXPECT_TRUE(is_similar_edit("kubernetis clustr", "kubernetes cluster", 0.55));
  // Neither words nor characters.
  EXPECT_FALSE(is_similar_edit("we deploy today", "completely unrelated sentence here", 0.4));
}

// Two of the four old words survive, a share of 0.5, which must reach the lenient threshold and
// stay below the strict one.
TEST(SimilarEditTest, HalfTheWordsKeptPassesTheLenientGateOnly) {
  const std::string old_text = "alpha beta gamma delta";
  const std::string new_text = "alpha beta omega sigma";
  // Checked first so that the characters are known to be far apart. Close characters would pass
  // the edit in both modes, and the share of kept words would not be tested.
  ASSERT_LT(lowered_similarity(old_text, new_text), 0.78);
  EXPECT_TRUE(is_similar_edit(old_text, new_text, kLenientEditThreshold));
  EXPECT_FALSE(is_similar_edit(old_text, new_text, kStrictEditThreshold));
}

TEST(SimilarEditTest, KeptWordsAreCountedWithRepeatsAndIgnoringAsciiCase) {
  // "go go go stop": three of four old words are in the new text.
  EXPECT_TRUE(is_similar_edit("go go go stop", "GO halt", 0.75));
  // The pair of thresholds shows that the share is compared inclusively: 3/4 passes at 0.75 and
  // fails at 0.76. One "GO" in the new text is enough to keep all three old ones.
  EXPECT_FALSE(is_similar_edit("go go go stop", "GO halt", 0.76));
  // Only ASCII folds: ZÜRICH does not keep Zürich.
  EXPECT_FALSE(is_similar_edit("Zürich Genève Basel", "ZÜRICH GENÈVE Bern", 0.3));
}

// The shortcut that skips the distance when the lengths alone rule the character similarity
// out must give the answer of the full formula.
TEST(SimilarEditTest, LengthShortcutKeepsTheResult) {
  // The base is 45 bytes long. The candidates run from 2 bytes (cut at 43) to 74 (29 letters
  // appended), and some keep the length of 45 with their start overwritten, so they fall on both
  // sides of any limit on the length difference.
  const std::string base = "we deploy the service on kubernetis every day";
  std::vector<std::string> candidates;
  for (std::size_t cut = 1; cut < base.size(); cut += 3) candidates.push_back(base.substr(cut));
  for (std::size_t extra = 1; extra < 30; extra += 2) {
    candidates.push_back(base + std::string(extra, 'x'));
    candidates.push_back(std::string(extra, 'y') + base.substr(extra));
  }
  for (const std::string& candidate : candidates) {
    SCOPED_TRACE(candidate);
    // No word in common: only the character similarity decides.
    std::string shifted = candidate;
    // Without spaces the candidate is a single word that matches none in the base. The share of
    // kept words is then 0, which cannot reach the 0.99 asked for below.
    for (char& c : shifted) {
      if (c == ' ') c = '_';
    }
    // Works out the similarity in full, whatever the lengths, as the reference for the shortcut.
    const bool full = lowered_similarity(base, shifted) >= kEditCharacterSimilarity;
    const bool trimmed_equal = base == shifted;
    // Repeats the deletion rule, which comes before the similarity. The candidates cut at 40 and
    // 43, with 5 and 2 bytes left, meet it.
    const bool deleted = shifted.size() <= 7 && base.size() >= 21;
    EXPECT_EQ(is_similar_edit(base, shifted, 0.99), !trimmed_equal && !deleted && full);
  }
}

// A VocabLearned holds the corrected term first and the misheard word second. The EditPair lists
// further down have the opposite order, old text first.
struct ModeCase {
  const char* name;
  std::string old_text;
  std::string new_text;
  std::vector<VocabLearned> lenient;
  std::vector<VocabLearned> strict;
};

// "clod" to "Claude" is not learnable alone, so the unchanged next word joins both sides: "clod
// code" to "Claude code". With five learnable pairs in one edit, strict keeps the first two and
// lenient all five. "grafana" to "graphql" passes in strict mode too when both texts have the same
// number of words, although is_learnable_correction refuses it there.
TEST(FindVocabCorrectionsTest, TablePerMode) {
  const std::vector<ModeCase> cases = {
      {"one_word",
       "we deploy on kubernetis today",
       "we deploy on Kubernetes today",
       {{"Kubernetes", "kubernetis"}},
       {{"Kubernetes", "kubernetis"}}},
      {"context_pair_when_the_word_alone_is_not_learnable",
       "we use clod code for this",
       "we use Claude code for this",
       {{"Claude code", "clod code"}},
       {{"Claude code", "clod code"}}},
      {"one_word_became_two",
       "we love firebase here",
       "we love Fire Base here",
       {{"Fire Base here", "firebase here"}},
       {{"Fire Base here", "firebase here"}}},
      {"short_second_word_learns_nothing",
       "I use postgress today",
       "I use Postgre SQL today",
       {},
       {}},
      {"white_space_only",
       "we deploy on kubernetis today",
       "  we deploy on kubernetis today\n",
       {},
       {}},
      {"mostly_deleted", "we deploy on kubernetis today", "deploy", {}, {}},
      {"no_words", "!!! ...", "??? ,,,", {}, {}},
      {"five_pairs_lenient_takes_all_strict_two",
       "kubernetis jason terraforn reakt dokker",
       "Kubernetes JSON Terraform React Docker",
       {{"Kubernetes", "kubernetis"},
        {"JSON", "jason"},
        {"Terraform", "terraforn"},
        {"React", "reakt"},
        {"Docker", "dokker"}},
       {{"Kubernetes", "kubernetis"}, {"JSON", "jason"}}},
      // The loose word rule applies position by position, in both modes...
      {"loose_word_when_the_word_counts_match",
       "we chart it in grafana daily",
       "we chart it in graphql daily",
       {{"graphql", "grafana"}},
       {{"graphql", "grafana"}}},
      // ...but never in the alignment of texts with different word counts.
      {"loose_word_with_a_word_inserted",
       "we chart grafana daily",
       "we now chart graphql daily",
       {},
       {}},
      {"word_inserted_before_the_correction",
       "we deploy kubernetis today",
       "we now deploy Kubernetes today",
       {{"Kubernetes", "kubernetis"}},
       {{"Kubernetes", "kubernetis"}}},
      {"last_word_replaced_with_a_word_dropped",
       "we now deploy on kubernetis",
       "we deploy on Kubernetes",
       {},
       {}},
      {"stop_word_correction",
       "fix teh bug in the parser now",
       "fix the bug in the parser now",
       {},
       {}},
      {"same_pair_twice_counts_once",
       "deploy kubernetis then kubernetis",
       "deploy Kubernetes then Kubernetes",
       {{"Kubernetes", "kubernetis"}},
       {{"Kubernetes", "kubernetis"}}},
  };
  for (const ModeCase& c : cases) {
    for (const bool lenient : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (lenient ? " (lenient)" : " (strict)"));
      // A new record for each mode: a pair learned in the lenient run would already be known in
      // the strict one and would not be reported.
      AppConfig config;
      const auto learned = find_vocab_corrections(config, c.old_text, c.new_text, lenient);
      const auto& expected = lenient ? c.lenient : c.strict;
      EXPECT_EQ(learned, expected);
      // Each learned pair is in the vocabulary, as a new entry in order.
      ASSERT_EQ(config.vocab.size(), expected.size());
      // The size is asserted before this loop, so the indexes are valid. For rows that expect
      // nothing, that same check shows that the vocabulary stayed empty.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(config.vocab[i].term, expected[i].term);
        EXPECT_EQ(config.vocab[i].misspellings, std::vector<std::string>{expected[i].misspelling});
        // The date is taken at the time of learning, so the test can ask no more than that it was
        // set.
        EXPECT_GT(config.vocab[i].addedAt, 0);
      }
    }
  }
}

// Needs the dictionary of the language installed on the machine. A missing one is recorded as a
// failure and still returned as null, because ASSERT cannot be used in a function that returns a
// value. Callers must check before they use it.
std::shared_ptr<const SpellingDictionary> installed_dictionary(const char* language) {
  auto dictionary = load_installed_spelling_dictionary(language);
  EXPECT_NE(dictionary, nullptr) << "no installed spelling dictionary of " << language;
  return dictionary;
}

// A heard word that the language's dictionary spells is learned with a kept neighbour, as a
// word that cannot be learned alone is; a word it does not know is learned alone, as before.
TEST(LearnFromEditTest, AnOrdinaryWordIsLearnedWithItsContext) {
  // The pairs hold the old words first and the corrected ones second.
  struct Case {
    const char* name;
    const char* language;
    std::string old_text;
    std::string new_text;
    std::vector<EditPair> pairs;
  };
  // The dictionary decides the form of the lesson. German knows "Bild", so the pair takes in the
  // next word: "Bild ist" to "Build ist". The French one does not know it, and "Bild" is learned
  // alone. The following word is preferred; when it changed too ("folder" to "drive"), the
  // preceding one is used, and with no kept neighbour nothing is learned. "TeAms" counts as known
  // through its lower-case form.
  const std::vector<Case> cases = {
      {"german_noun_with_the_following_word",
       "de",
       "Der Bild ist fehlgeschlagen.",
       "Der Build ist fehlgeschlagen.",
       {{"Bild ist", "Build ist"}}},
      {"english_word_with_the_following_word",
       "en",
       "The Teams folder is shared.",
       "The team's folder is shared.",
       {{"Teams folder", "team's folder"}}},
      {"capitalised_at_the_start",
       "en",
       "Teams play on Sunday.",
       "Team's play on Sunday.",
       {{"Teams play", "Team's play"}}},
      {"the_preceding_word_when_the_following_one_changed",
       "en",
       "The Teams folder",
       "The team's drive",
       {{"The Teams", "The team's"}}},
      {"a_word_only_in_lower_case",
       "en",
       "The TeAms folder is shared.",
       "The team's folder is shared.",
       {{"TeAms folder", "team's folder"}}},
      {"no_kept_neighbour_learns_nothing", "de", "Bild", "Build", {}},
      {"in_the_alignment_of_different_word_counts",
       "en",
       "The Teams folder is shared.",
       "The team's folder is now shared.",
       {{"Teams folder", "team's folder"}}},
      {"a_word_of_no_dictionary_alone",
       "en",
       "we deploy on kubernetis today",
       "we deploy on Kubernetes today",
       {{"kubernetis", "Kubernetes"}}},
      {"a_word_the_language_does_not_know_alone",
       "fr",
       "Der Bild ist fehlgeschlagen.",
       "Der Build ist fehlgeschlagen.",
       {{"Bild", "Build"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dictionary = installed_dictionary(c.language);
    ASSERT_NE(dictionary, nullptr);
    // The call gets a plain pointer, so `dictionary` has to stay in scope until it returns.
    EXPECT_EQ(learn_from_edit(c.old_text, c.new_text, dictionary.get()), c.pairs);
  }
  // Without a dictionary every learnable word is learned alone.
  EXPECT_EQ(learn_from_edit("Der Bild ist fehlgeschlagen.", "Der Build ist fehlgeschlagen."),
            (std::vector<EditPair>{{"Bild", "Build"}}));
}

// What a lesson of an ordinary word changes in later dictations: only the place where it was
// taught, in both modes, with the default pack loaded too.
TEST(FindVocabCorrectionsTest, ALessonOfAnOrdinaryWordStaysWhereItWasTaught) {
  // The lessons below hold plain pointers into these two dictionaries, so both must outlive the
  // table.
  const auto german = installed_dictionary("de");
  const auto english = installed_dictionary("en");
  ASSERT_TRUE(german && english);
  // The dictionary is that of the later dictation, which may be in another language than the
  // lesson.
  struct Spoken {
    const SpellingDictionary* dictionary;
    std::string input;
    std::string expected;
  };
  struct Lesson {
    const char* name;
    // The vocabulary before the lesson, empty or the default pack, to show that the pack's entries
    // and the new one work together.
    std::vector<VocabEntry> vocab;
    const SpellingDictionary* dictionary;
    std::string old_text;
    std::string new_text;
    std::vector<Spoken> later;
  };
  // Each lesson has later sentences that must change and others that must not. After "Bild ist" is
  // learned, "Das Bild hängt" has no "ist" after the word and stays. "Teams folder" at the start
  // of a sentence becomes "Team's folder", keeping its capital.
  const std::vector<Lesson> lessons = {
      {"german_bild",
       {},
       german.get(),
       "Der Bild ist fehlgeschlagen.",
       "Der Build ist fehlgeschlagen.",
       {{german.get(), "Das Bild hängt an der Wand.", "Das Bild hängt an der Wand."},
        {german.get(), "Ich male ein Bild.", "Ich male ein Bild."},
        {german.get(), "Wir malen ein bild.", "Wir malen ein bild."},
        {german.get(), "Der Bild ist fehlgeschlagen.", "Der Build ist fehlgeschlagen."},
        {english.get(), "The build is green.", "The build is green."}}},
      {"english_teams_with_the_pack",
       test::common_terms_pack(),
       english.get(),
       "The Teams folder is shared.",
       "The team's folder is shared.",
       {{english.get(), "Teams play on Sunday.", "Teams play on Sunday."},
        {english.get(), "We won. Teams play on Sunday.", "We won. Teams play on Sunday."},
        {english.get(), "Both teams play on Sunday.", "Both teams play on Sunday."},
        {english.get(), "The Teams folder is shared.", "The team's folder is shared."},
        {english.get(), "Teams folder is shared.", "Team's folder is shared."},
        {english.get(), "The team's plan is ready.", "The team's plan is ready."},
        {german.get(), "Die Teams spielen heute.", "Die Teams spielen heute."}}},
  };
  for (const Lesson& lesson : lessons) {
    for (const bool lenient : {true, false}) {
      SCOPED_TRACE(std::string(lesson.name) + (lenient ? " (lenient)" : " (strict)"));
      AppConfig config;
      config.vocab = lesson.vocab;
      // Without this check the sentences that must stay as they are would pass even if nothing had
      // been learned.
      ASSERT_FALSE(find_vocab_corrections(config, lesson.old_text, lesson.new_text, lenient,
                                          lesson.dictionary)
                       .empty());
      for (const Spoken& spoken : lesson.later) {
        SCOPED_TRACE(spoken.input);
        EXPECT_EQ(apply_vocab_corrections(spoken.input, config.vocab, spoken.dictionary),
                  spoken.expected);
      }
    }
  }
}

// An entry is found by its term without regard to case, so "Kubernetes" goes into the stored
// "kubernetes" instead of starting a second entry. The dates 111 and 222 show whether an entry was
// rebuilt.
TEST(FindVocabCorrectionsTest, MergesIntoTheEntryOfTheTermAndSkipsKnownMisspellings) {
  AppConfig config;
  config.vocab = {VocabEntry{"Grafana", {"graffana"}, 111},
                  VocabEntry{"kubernetes", {"kubernetus"}, 222}};
  const AppConfig before = config;

  auto learned = find_vocab_corrections(config, "we deploy on kubernetis today",
                                        "we deploy on Kubernetes today", false);
  // The report carries the term as the user typed it, while the entry keeps its own spelling.
  EXPECT_EQ(learned, (std::vector<VocabLearned>{{"Kubernetes", "kubernetis"}}));
  ASSERT_EQ(config.vocab.size(), 2u);
  EXPECT_EQ(config.vocab[0], before.vocab[0]);
  // The entry keeps its own term and date; the misspelling goes at its end.
  EXPECT_EQ(config.vocab[1], (VocabEntry{"kubernetes", {"kubernetus", "kubernetis"}, 222}));

  // Known now, in any ASCII case: nothing more.
  const AppConfig after_first = config;
  // Just the case of the misheard word differs from the first round. The record must come out
  // equal as a whole, dates included.
  learned = find_vocab_corrections(config, "we deploy on KUBERNETIS today",
                                   "we deploy on Kubernetes today", true);
  EXPECT_TRUE(learned.empty());
  EXPECT_EQ(config, after_first);
}

// A correction of a pack's term ("Teams" back to the "team's" the user said) takes the pack's
// rule "team's" -> "Teams" out, or it would undo the learned entry in every later dictation.
TEST(FindVocabCorrectionsTest, ALearnedPairDropsTheRulesThatTurnItsTermBack) {
  // In `after`, a date of 0 means that it is not compared, since a newly learned entry gets the
  // current time.
  struct Case {
    const char* name;
    std::vector<VocabEntry> vocab;
    std::vector<VocabEntry> after;
  };
  // Dropping a rule removes the misspelling and leaves the entry, even when its list becomes
  // empty. The terms must be equal once trimmed and folded: " TEAMS " matches "Teams", but
  // "Teamster" does not and keeps its "team's".
  const std::vector<Case> cases = {
      {"pack_rule",
       {VocabEntry{"Teams", {"team's", "teems"}, 0}},
       {VocabEntry{"Teams", {"teems"}, 0}, VocabEntry{"team's", {"Teams"}, 0}}},
      {"any_ascii_case_and_surrounding_space",
       {VocabEntry{" TEAMS ", {" Team's ", "TEAM'S"}, 5}},
       {VocabEntry{" TEAMS ", {}, 5}, VocabEntry{"team's", {"Teams"}, 0}}},
      // Learned before the rule was dropped: correcting again mends it, and says so.
      {"known_pair_with_the_rule_still_there",
       {VocabEntry{"Teams", {"team's"}, 0}, VocabEntry{"team's", {"Teams"}, 7}},
       {VocabEntry{"Teams", {}, 0}, VocabEntry{"team's", {"Teams"}, 7}}},
      {"other_terms_keep_theirs",
       {VocabEntry{"Teamster", {"team's"}, 0}},
       {VocabEntry{"Teamster", {"team's"}, 0}, VocabEntry{"team's", {"Teams"}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig config;
    config.vocab = c.vocab;
    // No dictionary is passed, so "Teams" is learned alone. With the English one the pair would be
    // "Teams folder", as in the tests above.
    const auto learned = find_vocab_corrections(config, "The Teams folder is shared.",
                                                "The team's folder is shared.", true);
    // The same pair is expected in all rows, also where the vocabulary held it already: taking out
    // the contradicting rule changed the record, so the pair is reported again.
    EXPECT_EQ(learned, (std::vector<VocabLearned>{{"team's", "Teams"}}));
    ASSERT_EQ(config.vocab.size(), c.after.size());
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(config.vocab[i].term, c.after[i].term);
      EXPECT_EQ(config.vocab[i].misspellings, c.after[i].misspellings);
      if (c.after[i].addedAt != 0) {
        EXPECT_EQ(config.vocab[i].addedAt, c.after[i].addedAt);
      }
    }
  }
}

// No old word is kept and the characters are far apart, so even the lenient gate refuses the edit.
TEST(FindVocabCorrectionsTest, ANonEditLeavesTheRecordAlone) {
  AppConfig config;
  config.vocab = {VocabEntry{"Grafana", {}, 1}};
  const AppConfig before = config;
  EXPECT_TRUE(find_vocab_corrections(config, "some text", "entirely other words", true).empty());
  EXPECT_EQ(config, before);
}

// --- merge_vocab_term

TEST(MergeVocabTermTest, Table) {
  // `merge` is the outcome the call reports and `after` the whole list, which also shows that the
  // other entries were not touched.
  struct Case {
    const char* name;
    std::vector<VocabEntry> stored;
    std::vector<std::string> misspellings;
    VocabMerge merge;
    std::vector<VocabEntry> after;
  };
  // The entry the callback supplies. It is put in when the term has none, and its date of 9 would
  // give it away in the other rows.
  const VocabEntry fresh{"Kubernetes", {"kubernetis"}, 9};
  // In the second row four misspellings are offered and two are added: "KUBE" is known as "Kube",
  // and "Cooper" repeats the "cooper" added just before it. Of two entries with the same term, the
  // first gets them.
  const Case cases[] = {
      {"no entry of the term",
       {{"Grafana", {}, 1}},
       {"kubernetis"},
       VocabMerge::AddedEntry,
       {{"Grafana", {}, 1}, fresh}},
      {"the first entry of the term in any case",
       {{"kubernetes", {"Kube"}, 1}, {"KUBERNETES", {}, 2}},
       {"KUBE", "cooper", "Cooper", "netties"},
       VocabMerge::AddedMisspelling,
       {{"kubernetes", {"Kube", "cooper", "netties"}, 1}, {"KUBERNETES", {}, 2}}},
      {"every misspelling known",
       {{"Kubernetes", {"kubernetis"}, 1}},
       {"KUBERNETIS"},
       VocabMerge::AlreadyKnown,
       {{"Kubernetes", {"kubernetis"}, 1}}},
      {"no misspellings",
       {{"Kubernetes", {}, 1}},
       {},
       VocabMerge::AlreadyKnown,
       {{"Kubernetes", {}, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy because the table is const and the merge changes the list in place.
    std::vector<VocabEntry> vocab = c.stored;
    EXPECT_EQ(merge_vocab_term(vocab, "Kubernetes", c.misspellings, [&] { return fresh; }),
              c.merge);
    EXPECT_EQ(vocab, c.after);
  }
}

// --- apply_learned_vocab

AppConfig record_with_vocab() {
  // Builds the record anew on every call, so a test can compare the host's state with an untouched
  // one.
  AppConfig config;
  config.vocab = {VocabEntry{"Grafana", {"graffana"}, 111}};
  return config;
}

// Neither term is in record_with_vocab, so on that record both pairs are new.
const std::vector<VocabLearned> kTwoPairs = {{"Kubernetes", "kubernetis"}, {"JSON", "jason"}};

// An empty list counts as success and ends before the write, so the file is not rewritten for
// nothing.
TEST(ApplyLearnedVocabTest, NothingToApplyDoesNothing) {
  RecordingVocabHost host(record_with_vocab());
  EXPECT_TRUE(apply_learned_vocab(host, {}));
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(host.settings_copy(), record_with_vocab());
}

// The write comes first, so nothing is announced that is not yet in the file. The config change is
// sent once for the whole batch. After it each pair has its four calls together, which makes ten
// calls in all.
TEST(ApplyLearnedVocabTest, WritesThenAnnouncesEachPairInOrder) {
  RecordingVocabHost host(record_with_vocab());
  ASSERT_TRUE(apply_learned_vocab(host, kTwoPairs));

  const std::vector<Call> expected = {
      {"write", "", ""},
      {"emit", "velmora-ondrel://config-changed", serialize_hotkeys(default_hotkeys())},
      {"emit", "velmora-ondrel://vocab-learned",
       R"({"term":"Kubernetes","misspelling":"kubernetis"})"},
      {"emit", "velmora-ondrel://toast", "\"Added “Kubernetes” to vocabulary\""},
      {"status", "learned", "Learned “Kubernetes” (was “kubernetis”)"},
      {"reset", "3200", ""},
      {"emit", "velmora-ondrel://vocab-learned", R"({"term":"JSON","misspelling":"jason"})"},
      {"emit", "velmora-ondrel://toast", "\"Added “JSON” to vocabulary\""},
      {"status", "learned", "Learned “JSON” (was “jason”)"},
      {"reset", "3200", ""},
  };
  // Compares the full list, so an extra or repeated call fails as well as a missing one.
  EXPECT_EQ(host.calls(), expected);

  const AppConfig settings = host.settings_copy();
  ASSERT_EQ(settings.vocab.size(), 3u);
  EXPECT_EQ(settings.vocab[1].term, "Kubernetes");
  EXPECT_EQ(settings.vocab[2].term, "JSON");
  // What was written is what is in place.
  ASSERT_EQ(host.writes().size(), 1u);
  // The comparison includes the dates, so the entries must not be stamped a second time between
  // the file and the memory.
  EXPECT_EQ(host.writes()[0], settings);
}

TEST(ApplyLearnedVocabTest, AFailedWriteLeavesTheStateUntouched) {
  RecordingVocabHost host(record_with_vocab());
  // The writer returns an error in place of saving, which stands for a full disk without needing
  // one.
  host.set_writer([](const AppConfig&) -> Status { return fail("disk full"); });
  auto result = apply_learned_vocab(host, kTwoPairs);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "disk full");
  EXPECT_EQ(host.settings_copy(), record_with_vocab());
  // The attempt to write is the single call: after a failure there is no announcement, toast or
  // status.
  EXPECT_EQ(host.calls(), (std::vector<Call>{{"write", "", ""}}));
}

// A learner copies the settings, finds its pairs on the copy, and only then applies them: a
// change that landed in between must survive, in memory and in the file.
TEST(ApplyLearnedVocabTest, AChangeMadeAfterTheCopySurvives) {
  RecordingVocabHost host(record_with_vocab());
  AppConfig copy = host.settings_copy();
  // This changes `copy`, not the host's record. From here on the learner passes on just the pairs.
  auto learned = find_vocab_corrections(copy, "we deploy on kubernetis today",
                                        "we deploy on Kubernetes today", false);
  ASSERT_EQ(learned.size(), 1u);

  // The settings page saves, and an MCP client adds a term, before the learner applies.
  host.change_settings([](AppConfig& current) {
    // Storing the learner's copy as a whole would lose both changes: it has neither this flag nor
    // "Terraform".
    current.aiPolish = true;
    current.vocab.push_back(VocabEntry{"Terraform", {}, 333});
  });
  ASSERT_TRUE(apply_learned_vocab(host, learned));

  const AppConfig settings = host.settings_copy();
  EXPECT_TRUE(settings.aiPolish);
  ASSERT_EQ(settings.vocab.size(), 3u);
  EXPECT_EQ(settings.vocab[1].term, "Terraform");
  // The pairs are merged onto the record as it is at that moment, so "Kubernetes" comes after the
  // entry added in the meantime.
  EXPECT_EQ(settings.vocab[2].term, "Kubernetes");
  ASSERT_FALSE(host.writes().empty());
  EXPECT_EQ(host.writes().back(), settings);
}

TEST(ApplyLearnedVocabTest, AChangeThatLandsDuringTheWriteSurvivesAndIsWrittenToo) {
  RecordingVocabHost host(record_with_vocab());
  int writes = 0;
  host.set_writer([&](const AppConfig&) -> Status {
    // The change is made during the first write alone. Making it on each one would add "Terraform"
    // again and leave the learner with a new change after every write.
    if (++writes == 1) {
      // Another writer replaces the record while this learner's file write is under way.
      host.change_settings([](AppConfig& current) {
        current.hotkeys.pushToTalk = "Ctrl+Alt";
        current.vocab.push_back(VocabEntry{"Terraform", {}, 333});
      });
    }
    return ok();
  });
  ASSERT_TRUE(apply_learned_vocab(host, kTwoPairs));

  const AppConfig settings = host.settings_copy();
  EXPECT_EQ(settings.hotkeys.pushToTalk, "Ctrl+Alt");
  ASSERT_EQ(settings.vocab.size(), 4u);
  EXPECT_EQ(settings.vocab[1].term, "Terraform");
  EXPECT_EQ(settings.vocab[2].term, "Kubernetes");
  EXPECT_EQ(settings.vocab[3].term, "JSON");
  // The file gets the merged record, with the entries exactly as in memory.
  const auto written = host.writes();
  // The first write went out without the other writer's change, so a second one has to bring the
  // file up to date.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1], settings);
  // "Kubernetes" is at index 1 in the first write and moves to 2 once "Terraform" is in front. It
  // must be equal in full, so the second merge may not give it a new date.
  EXPECT_EQ(written[0].vocab[1], settings.vocab[2]);
  // The announcement carries the shortcuts now in force.
  const auto calls = host.calls();
  ASSERT_GE(calls.size(), 3u);
  // Calls 0 and 1 are the two writes, so the announcement waits until the last one is done.
  EXPECT_EQ(calls[2],
            (Call{"emit", "velmora-ondrel://config-changed", serialize_hotkeys(settings.hotkeys)}));
}

// The put-back learns onto the current record, which drops the contradicted rule there too, in
// memory and in the file, also when another change lands during the write.
TEST(ApplyLearnedVocabTest, TheRuleALearnedPairContradictsLeavesTheRecord) {
  // The second round makes the put-back merge again after a change, where the dropped rule could
  // return with the newer record.
  for (const bool change_during_write : {false, true}) {
    SCOPED_TRACE(change_during_write);
    AppConfig current;
    current.vocab = {VocabEntry{"Teams", {"team's"}, 0}};
    RecordingVocabHost host(current);
    int writes = 0;
    host.set_writer([&](const AppConfig&) -> Status {
      // The counter lets the change in at the first write, so the write that follows it finds the
      // record settled.
      if (change_during_write && ++writes == 1) {
        host.change_settings([](AppConfig& record) { record.aiPolish = true; });
      }
      return ok();
    });
    // The term comes first: "team's" is what the user meant and "Teams" what was heard.
    const std::vector<VocabLearned> learned = {{"team's", "Teams"}};
    ASSERT_TRUE(apply_learned_vocab(host, learned));

    const AppConfig settings = host.settings_copy();
    ASSERT_EQ(settings.vocab.size(), 2u);
    // The "Teams" entry stays with an empty list, and the learned term follows as an entry of its
    // own.
    EXPECT_TRUE(settings.vocab[0].misspellings.empty());
    EXPECT_EQ(settings.vocab[1].misspellings, std::vector<std::string>{"Teams"});
    ASSERT_FALSE(host.writes().empty());
    EXPECT_EQ(host.writes().back(), settings);
  }
}

TEST(ApplyLearnedVocabTest, APairAnotherLearnerAddedMeanwhileIsNotAnnouncedTwice) {
  AppConfig current = record_with_vocab();
  // Stands for another learner that stored the first of the two pairs between the finding and the
  // applying.
  current.vocab.push_back(VocabEntry{"Kubernetes", {"kubernetis"}, 444});
  RecordingVocabHost host(current);
  ASSERT_TRUE(apply_learned_vocab(host, kTwoPairs));

  const auto calls = host.calls();
  ASSERT_FALSE(calls.empty());
  int learned_events = 0;
  for (const Call& call : calls) {
    // Looks at the learned events alone, because the toasts and statuses of a pair come with them.
    if (call.name == "velmora-ondrel://vocab-learned") {
      ++learned_events;
      EXPECT_EQ(call.detail, R"({"term":"JSON","misspelling":"jason"})");
    }
  }
  EXPECT_EQ(learned_events, 1);
  // "Grafana", "Kubernetes" and "JSON": the known pair must not add a second "Kubernetes".
  EXPECT_EQ(host.settings_copy().vocab.size(), 3u);

  // All of them known: nothing written, nothing said.
  RecordingVocabHost known(host.settings_copy());
  ASSERT_TRUE(apply_learned_vocab(known, kTwoPairs));
  EXPECT_TRUE(known.calls().empty());
}

}  // namespace
}  // namespace vo

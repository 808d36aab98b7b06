// The vocabulary of a save made from an earlier read, merged with what others changed meanwhile:
// a table of what the saver read, what it sends and what the record holds by then.

#include "settings/vocabulary_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using Vocab = std::vector<VocabEntry>;

TEST(VocabularyMergeTest, TheSaversChangesApplyToTheRecordHeldNow) {
  struct Row {
    const char* name;
    Vocab read;     // what the saver read
    Vocab saved;    // what it sends
    Vocab current;  // what the record holds when the save lands
    Vocab merged;
  };
  const VocabEntry teams{"Teams", {"team's"}, 1};
  const VocabEntry helm{"Helm", {}, 2};
  const VocabEntry kube{"Kubernetes", {"cooper netties"}, 3};
  const Row rows[] = {
      {"a term added elsewhere stays", {teams}, {teams}, {teams, helm}, {teams, helm}},
      {"a stale read keeps everything added since",
       {},
       {},
       {teams, helm, kube},
       {teams, helm, kube}},
      {"a misspelling learned elsewhere stays",
       {teams},
       {teams},
       {{"Teams", {"team's", "teems"}, 1}},
       {{"Teams", {"team's", "teems"}, 1}}},
      {"a misspelling removed elsewhere stays removed",
       {teams},
       {teams},
       {{"Teams", {}, 1}},
       {{"Teams", {}, 1}}},
      {"a term removed by the saver stays removed beside one added elsewhere",
       {teams, helm},
       {helm},
       {teams, helm, kube},
       {helm, kube}},
      {"a term removed by the saver goes though it was taught more meanwhile",
       {teams},
       {},
       {{"Teams", {"team's", "teems"}, 1}},
       {}},
      {"a term added by the saver goes after those added elsewhere",
       {},
       {kube},
       {helm},
       {helm, kube}},
      {"a term both added gets the saver's misspellings",
       {},
       {{"Kubernetes", {"kube", "cooper netties"}, 9}},
       {{"kubernetes", {"cooper netties"}, 3}},
       {{"kubernetes", {"cooper netties", "kube"}, 3}}},
      {"misspellings added on both sides",
       {kube},
       {{"Kubernetes", {"cooper netties", "kube"}, 3}},
       {{"Kubernetes", {"cooper netties", "cube and eighties"}, 3}},
       {{"Kubernetes", {"cooper netties", "cube and eighties", "kube"}, 3}}},
      {"a misspelling removed by the saver beside one added elsewhere",
       {kube},
       {{"Kubernetes", {}, 3}},
       {{"Kubernetes", {"cooper netties", "kube"}, 3}},
       {{"Kubernetes", {"kube"}, 3}}},
      {"the saver's new letter case of a term",
       {{"github", {"git hub"}, 4}},
       {{"GitHub", {"git hub"}, 4}},
       {{"github", {"git hub", "git-up"}, 4}},
       {{"GitHub", {"git hub", "git-up"}, 4}}},
      {"a term removed elsewhere stays removed when the saver left it",
       {teams, helm},
       {teams, helm},
       {helm},
       {helm}},
      {"a term removed elsewhere comes back with the saver's change",
       {teams, helm},
       {{"Teams", {"team's", "teems"}, 1}, helm},
       {helm},
       {helm, {"Teams", {"team's", "teems"}, 1}}},
      {"of repeated terms, the one removed",
       {{"Go", {}, 1}, {"go", {"gopher"}, 2}},
       {{"Go", {}, 1}},
       {{"Go", {"golang"}, 1}, {"go", {"gopher"}, 2}},
       {{"Go", {"golang"}, 1}}},
      {"of repeated misspellings, the one removed",
       {{"Kubectl", {"cube", "cube"}, 5}},
       {{"Kubectl", {"cube"}, 5}},
       {{"Kubectl", {"cube", "cube", "cube cuddle"}, 5}},
       {{"Kubectl", {"cube", "cube cuddle"}, 5}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppConfig read;
    read.vocab = row.read;
    AppConfig saved;
    saved.vocab = row.saved;
    saved.language = "de";  // not vocabulary: the saver's
    AppConfig current;
    current.vocab = row.current;
    current.language = "fr";
    merge_vocabulary_changed_elsewhere(saved, read, current);
    EXPECT_EQ(saved.vocab, row.merged);
    EXPECT_EQ(saved.language, "de");
  }
}

// The vocabulary prompt and the term packs' flags: the saver's where it changed them, else the
// record's.
TEST(VocabularyMergeTest, ThePromptAndThePackFlagsFollowWhoChangedThem) {
  AppConfig read;
  AppConfig saved;
  saved.generalVocabSeedImported = true;  // the saver imported a pack
  AppConfig current;
  current.vocabPrompt = "Terms: Helm";  // set elsewhere
  current.devVocabSeedImported = true;  // imported elsewhere
  current.chatVocabSeedImported = true;
  read.chatVocabSeedImported = true;
  saved.chatVocabSeedImported = false;  // and the saver took back
  merge_vocabulary_changed_elsewhere(saved, read, current);
  EXPECT_EQ(saved.vocabPrompt, "Terms: Helm");
  EXPECT_TRUE(saved.devVocabSeedImported);
  EXPECT_TRUE(saved.generalVocabSeedImported);
  EXPECT_FALSE(saved.writerVocabSeedImported);
  EXPECT_FALSE(saved.chatVocabSeedImported);
}

}  // namespace
}  // namespace vo

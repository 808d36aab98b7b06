// Clean-up plus vocabulary correction of a dictated transcript, as the dictation pipeline runs
// them: fillers, spoken symbols, phrase fixes, then both vocabulary phases. The main case is a
// 1,000-word transcript against a 300-term vocabulary with misspellings, the large one 10,000
// words against 3,000 terms; the scaling cases vary words and terms to show how the cost grows.
// Prints each goal case's time and its ratio to the goal at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "settings/app_config.h"
#include "text/cleanup/cleanup.h"
#include "text/vocabulary/vocab_correction.h"

namespace {

using vo::VocabEntry;

const std::vector<std::string> kEverydayWords = {
    "the",    "we",      "should", "deploy",  "service", "after",  "lunch",   "because",
    "tests",  "are",     "green",  "now",     "and",     "then",   "maybe",   "review",
    "change", "with",    "team",   "before",  "merge",   "branch", "config",  "value",
    "update", "screen",  "button", "faster",  "query",   "result", "cache",   "layer",
    "token",  "user",    "login",  "profile", "message", "queue",  "worker",  "thread",
    "error",  "retry",   "later",  "today",   "think",   "really", "simple",  "quick",
    "build",  "release", "notes",  "ticket",  "meeting", "design", "product", "market",
};

const std::vector<std::string> kSyllables = {"ka",  "zor", "vel", "mi",  "tra", "lon", "qui",
                                             "bex", "dra", "nu",  "sol", "ter", "fy",  "gra",
                                             "po",  "rix", "an",  "cel", "dor", "wen"};

std::string made_up_word(std::mt19937& random, int syllables) {
  std::uniform_int_distribution<std::size_t> pick(0, kSyllables.size() - 1);
  std::string word;
  for (int i = 0; i < syllables; ++i) word += kSyllables[pick(random)];
  return word;
}

std::string capitalized(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
  return word;
}

// Terms in the shapes users keep: names, CamelCase products, lower-case tools, two-word
// names and dotted names; each with one to three misspellings.
std::vector<VocabEntry> make_vocabulary(std::size_t terms) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> shape(0, 4);
  std::uniform_int_distribution<int> syllables(2, 4);
  std::vector<VocabEntry> vocab;
  for (std::size_t i = 0; i < terms; ++i) {
    const std::string a = made_up_word(random, syllables(random));
    const std::string b = made_up_word(random, 2);
    std::string term;
    switch (shape(random)) {
      case 0:
        term = capitalized(a);
        break;
      case 1:
        term = capitalized(a) + capitalized(b);
        break;
      case 2:
        term = a;
        break;
      case 3:
        term = capitalized(a) + " " + capitalized(b);
        break;
      default:
        term = a + ".js";
        break;
    }
    std::vector<std::string> misspellings = {a + " " + b, a.substr(0, a.size() - 1) + "h"};
    if (i % 3 == 0) misspellings.push_back(a + "er");
    vocab.push_back({term, misspellings, 0});
  }
  return vocab;
}

// Everyday words with fillers, spoken symbols, phrase-fix triggers, exact misspellings, near
// misses of terms and the terms themselves in the wrong case.
std::string make_transcript(std::size_t words, const std::vector<VocabEntry>& vocab) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> everyday(0, kEverydayWords.size() - 1);
  std::uniform_int_distribution<std::size_t> term(0, vocab.size() - 1);
  std::uniform_int_distribution<int> kind(0, 99);
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    const int k = kind(random);
    const VocabEntry& entry = vocab[term(random)];
    if (k < 4) {
      text += "um,";
    } else if (k < 6) {
      text += "open paren";
    } else if (k < 8) {
      text += "we cannot";
    } else if (k < 11) {
      text += entry.misspellings[0];
    } else if (k < 14) {
      std::string near = entry.term;
      near[near.size() / 2] = 'e';
      text += near;
    } else if (k < 16) {
      text += entry.term;
    } else {
      text += kEverydayWords[everyday(random)];
    }
    text += (i % 17 == 16) ? ". " : " ";
  }
  return text;
}

std::string clean(const std::string& transcript, const std::vector<VocabEntry>& vocab) {
  std::string text = vo::remove_fillers(transcript);
  text = vo::replace_spoken_symbols(text);
  text = vo::apply_phrase_fixes(text);
  return vo::apply_vocab_corrections(text, vocab);
}

// The steady state: the vocabulary is prepared once per settings copy and reused.
void BM_CleanTranscript(benchmark::State& state) {
  const std::vector<VocabEntry> vocab = make_vocabulary(300);
  const std::string transcript = make_transcript(1000, vocab);
  for (auto _ : state) benchmark::DoNotOptimize(clean(transcript, vocab));
  state.counters["bytes"] = static_cast<double>(transcript.size());
}
BENCHMARK(BM_CleanTranscript)->Unit(benchmark::kMillisecond);

// The first dictation after a vocabulary change also prepares the vocabulary.
void BM_CleanTranscriptNewVocabulary(benchmark::State& state) {
  std::vector<VocabEntry> vocab = make_vocabulary(300);
  const std::string transcript = make_transcript(1000, vocab);
  int generation = 0;
  for (auto _ : state) {
    vocab.back().misspellings.back() = "changed" + std::to_string(++generation);
    benchmark::DoNotOptimize(clean(transcript, vocab));
  }
}
BENCHMARK(BM_CleanTranscriptNewVocabulary)->Unit(benchmark::kMillisecond);

// The largest case: a long dictation against a large vocabulary.
void BM_CleanTranscriptLarge(benchmark::State& state) {
  const std::vector<VocabEntry> vocab = make_vocabulary(3000);
  const std::string transcript = make_transcript(10000, vocab);
  clean(transcript, vocab);  // prepares the vocabulary
  for (auto _ : state) benchmark::DoNotOptimize(clean(transcript, vocab));
  state.counters["bytes"] = static_cast<double>(transcript.size());
}
BENCHMARK(BM_CleanTranscriptLarge)->Unit(benchmark::kMillisecond);

// words x terms, for the growth of the cost.
void BM_CleanTranscriptScaling(benchmark::State& state) {
  const auto words = static_cast<std::size_t>(state.range(0));
  const auto terms = static_cast<std::size_t>(state.range(1));
  const std::vector<VocabEntry> vocab = make_vocabulary(terms);
  const std::string transcript = make_transcript(words, vocab);
  for (auto _ : state) benchmark::DoNotOptimize(clean(transcript, vocab));
  state.SetComplexityN(static_cast<benchmark::IterationCount>(words * terms));
}
BENCHMARK(BM_CleanTranscriptScaling)
    ->ArgsProduct({{250, 1000, 4000}, {75, 300, 1200}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The goals, in milliseconds per call.
struct Goal {
  const char* benchmark;
  const char* what;
  double milliseconds;
};
constexpr Goal kGoals[] = {
    {"BM_CleanTranscript", "1,000 words x 300 terms, vocabulary prepared", 2.0},
    {"BM_CleanTranscriptNewVocabulary", "1,000 words x 300 terms, first call after a change", 5.0},
    {"BM_CleanTranscriptLarge", "10,000 words x 3,000 terms, vocabulary prepared", 10.0},
};

// Keeps each run's mean wall time so that the ratios to the goals can be printed at the end.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      milliseconds_[run.benchmark_name()] =
          run.real_accumulated_time * 1000.0 / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_goals() const {
    for (const Goal& goal : kGoals) {
      const auto found = milliseconds_.find(goal.benchmark);
      if (found == milliseconds_.end()) continue;
      std::printf("%s: %.2f ms per call, goal < %.0f ms, ratio/goal %.2f\n", goal.what,
                  found->second, goal.milliseconds, found->second / goal.milliseconds);
    }
  }

 private:
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_goals();
  benchmark::Shutdown();
  return 0;
}

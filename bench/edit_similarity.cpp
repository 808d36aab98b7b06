// One poll of the focused-field watcher against a large field: the delivered dictation (about
// 40 words) compared with a 100 KB field text. The goal is under 5 ms per poll. Cases: a
// document that has nothing to do with the dictation (the lengths alone rule the character
// similarity out, so no distance is computed), a document that holds the corrected dictation
// among its paragraphs (the kept words decide), and the field holding only the corrected
// dictation (the ordinary case, for scale). The scaling case grows the unrelated field.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "text/learning/vocab_learn.h"
#include "text/learning/vocab_watchers.h"

namespace {

constexpr std::size_t kFieldBytes = 100 * 1024;

const std::string kDelivered =
    "we should deploy the billing service on kubernetis after lunch because the tests are "
    "green now and then review the change with the team before we merge the release branch "
    "into main and tag it for the customers today";
const std::string kCorrected =
    "we should deploy the billing service on Kubernetes after lunch because the tests are "
    "green now and then review the change with the team before we merge the release branch "
    "into main and tag it for the customers today";

const std::vector<std::string> kProseWords = {
    "Lorem",       "ipsum",      "dolor",         "sit",        "amet,",
    "consectetur", "adipiscing", "elit.",         "Sed",        "do",
    "eiusmod",     "tempor",     "incididunt",    "labore",     "magna",
    "aliqua.",     "Ut",         "enim",          "minim",      "veniam,",
    "quis",        "nostrud",    "exercitation",  "ullamco",    "laboris",
    "nisi",        "aliquip",    "commodo",       "consequat.", "Duis",
    "aute",        "irure",      "reprehenderit", "voluptate",  "velit",
    "esse",        "cillum",     "fugiat",        "nulla",      "pariatur.",
    "Zürich",      "naïve",      "café",          "déjà",       "vu",
    "—",           "(notes)"};

std::string prose(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, kProseWords.size() - 1);
  std::string text;
  std::size_t words_in_line = 0;
  while (text.size() < bytes) {
    text += kProseWords[pick(random)];
    text += ++words_in_line % 14 == 0 ? '\n' : ' ';
  }
  text.resize(bytes);
  return text;
}

// A document with the corrected dictation as one of its paragraphs, in the middle.
std::string document_holding_the_dictation(std::size_t bytes) {
  const std::string half = prose((bytes - kCorrected.size()) / 2, 3);
  return half + "\n\n" + kCorrected + "\n\n" + half;
}

void run_poll(benchmark::State& state, const std::string& field, vo::FieldReading expected) {
  for (auto _ : state) {
    const vo::FieldReading reading = vo::classify_field_text(kDelivered, field);
    if (reading != expected) {
      state.SkipWithError("unexpected reading");
      break;
    }
    benchmark::DoNotOptimize(reading);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * field.size()));
}

void BM_FieldPollUnrelatedDocument(benchmark::State& state) {
  run_poll(state, prose(kFieldBytes, 1), vo::FieldReading::Unrelated);
}
BENCHMARK(BM_FieldPollUnrelatedDocument)->Unit(benchmark::kMillisecond);

void BM_FieldPollDocumentHoldingTheDictation(benchmark::State& state) {
  run_poll(state, document_holding_the_dictation(kFieldBytes), vo::FieldReading::Edited);
}
BENCHMARK(BM_FieldPollDocumentHoldingTheDictation)->Unit(benchmark::kMillisecond);

void BM_FieldPollOnlyTheCorrectedDictation(benchmark::State& state) {
  run_poll(state, kCorrected, vo::FieldReading::Edited);
}
BENCHMARK(BM_FieldPollOnlyTheCorrectedDictation)->Unit(benchmark::kMicrosecond);

void BM_FieldPollUnrelatedScaling(benchmark::State& state) {
  run_poll(state, prose(static_cast<std::size_t>(state.range(0)), 2), vo::FieldReading::Unrelated);
}
BENCHMARK(BM_FieldPollUnrelatedScaling)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Fixes the exact JSON of several small records, and checks the reading of a metric line, the
 * numbering of metric keys and the length of a shared text prefix. Writer tests build a record by
 * hand and compare the full output, so key order, null handling and number format all count.
 * Absent values follow two rules: a dictation metric leaves the key out, while overlay states and
 * transcript rows write null. The sample metric text ties both directions together, being the
 * writer's expected output and also a reader's input.
 */
#include "settings/shared_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace vo {
namespace {

// error and delivery stay unset, so a test can add one of them to a copy and see just that key
// appear. kSampleMetricJson is the written form of this record and must change with it.
DictationMetric sample_metric() {
  DictationMetric metric;
  metric.ts = "2024-05-01T10:00:00.123+00:00";
  metric.durationMs = 1500;
  metric.encodeMs = 12;
  metric.sttMs = 800;
  metric.uploadBytes = 24000;
  metric.status = "ok";
  metric.model = "gpt-4o-mini-transcribe";
  return metric;
}

constexpr std::string_view kSampleMetricJson =
    R"({"ts":"2024-05-01T10:00:00.123+00:00","durationMs":1500,"encodeMs":12,"sttMs":800,)"
    R"("uploadBytes":24000,"status":"ok","model":"gpt-4o-mini-transcribe"})";

TEST(SharedRecordsWriting, VocabLearned) {
  EXPECT_EQ(serialize_vocab_learned({"Kubernetes", "cube or net ease"}),
            R"({"term":"Kubernetes","misspelling":"cube or net ease"})");
  const std::vector<VocabLearned> learned = {{"a", "b"}, {"c", "d"}};
  EXPECT_EQ(serialize_vocab_learned_list(learned),
            R"([{"term":"a","misspelling":"b"},{"term":"c","misspelling":"d"}])");
  EXPECT_EQ(serialize_vocab_learned_list({}), "[]");
}

// The value is a quoted lower-case name, not a number or an object, and a status event uses the
// same spelling for its phase member.
TEST(SharedRecordsWriting, PhaseIsABareString) {
  EXPECT_EQ(serialize_phase(Phase::Idle), R"("idle")");
  EXPECT_EQ(serialize_phase(Phase::Recording), R"("recording")");
  EXPECT_EQ(serialize_phase(Phase::Processing), R"("processing")");
}

TEST(SharedRecordsWriting, StatusEventEscapesControlsOnly) {
  EXPECT_EQ(serialize_status_event({Phase::Recording, "Release Ctrl+Win to stop · Space locks"}),
            R"({"phase":"recording","message":"Release Ctrl+Win to stop · Space locks"})");
  EXPECT_EQ(serialize_status_event({Phase::Processing, "a\tb\x01 é – \"q\""}),
            R"({"phase":"processing","message":"a\tb\u0001 é – \"q\""})");
}

// A default OverlayState is already an idle state with the message Ready. Its phase is text and
// can hold mic_muted, whereas a status event takes a Phase value.
TEST(SharedRecordsWriting, OverlayStateWritesAbsentSourceAsNull) {
  EXPECT_EQ(serialize_overlay_state(OverlayState{}),
            R"({"phase":"idle","message":"Ready","recordSource":null})");
  EXPECT_EQ(serialize_overlay_state({"mic_muted", "Microphone is muted", "ptt"}),
            R"({"phase":"mic_muted","message":"Microphone is muted","recordSource":"ptt"})");
}

TEST(SharedRecordsWriting, MetricLeavesOutAbsentErrorAndDelivery) {
  EXPECT_EQ(serialize_dictation_metric(sample_metric()), kSampleMetricJson);

  // An error that is present but empty is still written: the key depends on whether the optional
  // holds a value, not on its text.
  DictationMetric with_empty_error = sample_metric();
  with_empty_error.status = "error";
  with_empty_error.error = "";
  EXPECT_EQ(serialize_dictation_metric(with_empty_error),
            R"({"ts":"2024-05-01T10:00:00.123+00:00","durationMs":1500,"encodeMs":12,)"
            R"("sttMs":800,"uploadBytes":24000,"status":"error",)"
            R"("model":"gpt-4o-mini-transcribe","error":""})");

  // The expected text is the sample without its closing brace plus one more key, so delivery must
  // come last and the absent error must leave no gap.
  DictationMetric delivered = sample_metric();
  delivered.delivery = "paste";
  EXPECT_EQ(serialize_dictation_metric(delivered),
            std::string(kSampleMetricJson.substr(0, kSampleMetricJson.size() - 1)) +
                R"(,"delivery":"paste"})");

  const std::vector<DictationMetric> metrics = {sample_metric(), sample_metric()};
  EXPECT_EQ(serialize_dictation_metrics(metrics),
            "[" + std::string(kSampleMetricJson) + "," + std::string(kSampleMetricJson) + "]");
}

TEST(SharedRecordsWriting, UsageStatsNumbers) {
  UsageStats stats;
  // Values run in the order of the written keys, from words to polishCostUsd. Whole doubles keep a
  // decimal, so 0.0 is not shortened to 0.
  stats.day = {120, 3, 1, 1.5, 0.0, 0.0, 0.0};
  // JSON has no NaN, so this costUsd is written as null. 0.0001 stays in plain decimals, while the
  // 1e-7 below is written with an exponent.
  stats.week = {1, 2, 3, 0.25, std::nan(""), 0.009, 0.0001};
  stats.dayLabel = "Today";
  stats.weekLabel = "May 1 – 7";
  stats.monthLabel = "May 2024";
  stats.rangeLabel = "";
  // In binary floating point this sum is slightly above 0.3. The output 0.30000000000000004 keeps
  // the digits needed to read back the same double, so costs are not rounded when written.
  stats.avgDailyCostUsd = 0.1 + 0.2;
  stats.projectedMonthCostUsd = 1e-7;
  EXPECT_EQ(
      serialize_usage_stats(stats),
      R"({"day":{"words":120,"dictations":3,"failed":1,"minutes":1.5,"costUsd":0.0,)"
      R"("sttCostUsd":0.0,"polishCostUsd":0.0},)"
      R"("week":{"words":1,"dictations":2,"failed":3,"minutes":0.25,"costUsd":null,)"
      R"("sttCostUsd":0.009,"polishCostUsd":0.0001},)"
      R"("month":{"words":0,"dictations":0,"failed":0,"minutes":0.0,"costUsd":0.0,)"
      R"("sttCostUsd":0.0,"polishCostUsd":0.0},)"
      R"("all":{"words":0,"dictations":0,"failed":0,"minutes":0.0,"costUsd":0.0,)"
      R"("sttCostUsd":0.0,"polishCostUsd":0.0},)"
      R"("dayLabel":"Today","weekLabel":"May 1 – 7","monthLabel":"May 2024","activeDays":0,)"
      R"("rangeLabel":"","avgDailyCostUsd":0.30000000000000004,"projectedMonthCostUsd":1e-7})");
}

// Only id, createdAt and status are set. Optional members come out as null, but text and canRetry
// are not optional and show as an empty string and false.
TEST(SharedRecordsWriting, TranscriptRowWritesEveryKeyAbsentAsNull) {
  TranscriptRow bare;
  bare.id = 42;
  bare.createdAt = "2024-05-01T10:00:00+00:00";
  bare.status = "cancelled";
  EXPECT_EQ(serialize_transcript_row(bare),
            R"({"id":42,"createdAt":"2024-05-01T10:00:00+00:00","text":"","durationMs":null,)"
            R"("model":null,"language":null,"source":null,"bytes":null,"status":"cancelled",)"
            R"("error":null,"audioPath":null,"canRetry":false})");
}

TEST(SharedRecordsWriting, HistoryPage) {
  // Initialised by position, so the values must follow the member order; nullopt stands for the
  // absent error between status and audioPath.
  TranscriptRow row{7,
                    "2024-05-01T10:00:00.5+00:00",
                    "Hello \"world\"",
                    1500,
                    "whisper-1",
                    "en",
                    "handsfree",
                    24000,
                    "ok",
                    std::nullopt,
                    "7.wav",
                    true};
  // The page holds one row while total is 12, so total is written as given and not counted from
  // the rows.
  EXPECT_EQ(serialize_history_page({{row}, 12}),
            R"({"rows":[{"id":7,"createdAt":"2024-05-01T10:00:00.5+00:00",)"
            R"("text":"Hello \"world\"","durationMs":1500,"model":"whisper-1","language":"en",)"
            R"("source":"handsfree","bytes":24000,"status":"ok","error":null,)"
            R"("audioPath":"7.wav","canRetry":true}],"total":12})");
  EXPECT_EQ(serialize_history_page({}), R"({"rows":[],"total":0})");
}

// expected and error are alternatives: a row with a record must read into it, and a row with
// nullopt must fail with exactly that error text.
struct MetricReadCase {
  const char* name;
  // Test names show the row name rather than the bytes of the row.
  friend void PrintTo(const MetricReadCase& row, std::ostream* out) { *out << row.name; }
  std::string line;
  std::optional<DictationMetric> expected;
  std::string error = {};
};

// The record behind the short lines in the table below. Its numbers 1 to 4 all differ, so a value
// landing in a neighbouring field would be noticed.
DictationMetric small_metric(std::optional<std::string> error = std::nullopt,
                             std::optional<std::string> delivery = std::nullopt) {
  return {"t", 1, 2, 3, 4, "ok", "m", std::move(error), std::move(delivery)};
}

class MetricLineReading : public testing::TestWithParam<MetricReadCase> {};

TEST_P(MetricLineReading, FollowsTheRecordRules) {
  const MetricReadCase& c = GetParam();
  auto read = read_dictation_metric(c.line);
  if (c.expected) {
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, *c.expected);
  } else {
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

// Unlike settings, a missing model or durationMs fails instead of taking a default, at the closing
// brace: column 78 for the line without model. error and delivery may be missing or null in an
// object, yet an array of only seven values is refused. DurationMs counts as an unknown key, so
// that row ends in a missing durationMs. The half-written line has 16 characters and reports
// column 17, just past its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricLineReading,
    testing::Values(
        MetricReadCase{"WrittenLineReadsBack", std::string(kSampleMetricJson), sample_metric()},
        MetricReadCase{"ErrorAndDelivery",
                       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m","error":"e","delivery":"paste"})",
                       small_metric("e", "paste")},
        MetricReadCase{"NullErrorAndDelivery",
                       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m","error":null,"delivery":null})",
                       small_metric()},
        MetricReadCase{"AnyOrderAndUnknownKeys",
                       R"({"model":"m","extra":{"x":[1]},"status":"ok","uploadBytes":4,)"
                       R"("sttMs":3,"encodeMs":2,"durationMs":1,"ts":"t"})",
                       small_metric()},
        MetricReadCase{"ArrayOfNine", R"(["t",1,2,3,4,"ok","m",null,"clipboard"])",
                       small_metric(std::nullopt, "clipboard")},
        MetricReadCase{"CarriageReturnAtEnd",
                       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m"})"
                       "\r",
                       small_metric()},
        MetricReadCase{"RepeatedKey",
                       R"({"ts":"a","ts":"b","durationMs":1,"encodeMs":2,"sttMs":3,)"
                       R"("uploadBytes":4,"status":"ok","model":"m"})",
                       std::nullopt, "duplicate field `ts` at line 1 column 11"},
        MetricReadCase{"MissingModel",
                       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok"})",
                       std::nullopt, "missing field `model` at line 1 column 78"},
        MetricReadCase{"KeyInOtherCaseIsSkipped",
                       R"({"ts":"t","DurationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m"})",
                       std::nullopt, "missing field `durationMs` at line 1 column 90"},
        MetricReadCase{"NumberAsString",
                       R"({"ts":"t","durationMs":"5","encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m"})",
                       std::nullopt,
                       "invalid type: string \"5\", expected u64 at line 1 column 24"},
        MetricReadCase{"Fraction",
                       R"({"ts":"t","durationMs":1.5,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m"})",
                       std::nullopt,
                       "invalid type: floating point `1.5`, expected u64 at line 1 column 24"},
        MetricReadCase{"Negative",
                       R"({"ts":"t","durationMs":-1,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m"})",
                       std::nullopt,
                       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
        MetricReadCase{"ErrorOfWrongKind",
                       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,)"
                       R"("status":"ok","model":"m","error":5})",
                       std::nullopt,
                       "invalid type: integer `5`, expected a string at line 1 column 99"},
        MetricReadCase{"ArrayOfSeven", R"(["t",1,2,3,4,"ok","m"])", std::nullopt,
                       "invalid length 7, expected struct DictationMetric with 9 elements at "
                       "line 1 column 22"},
        MetricReadCase{"ArrayOfTen", R"(["t",1,2,3,4,"ok","m",null,null,1])", std::nullopt,
                       "trailing characters at line 1 column 33"},
        MetricReadCase{"NotARecord", R"("x")", std::nullopt,
                       "invalid type: string \"x\", expected struct DictationMetric at line 1 "
                       "column 1"},
        MetricReadCase{"HalfWrittenLine", R"({"ts":"t","durat)", std::nullopt,
                       "EOF while parsing a string at line 1 column 17"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetricFieldTable, NumbersTheNineKeysExactly) {
  const char* keys[] = {"ts",     "durationMs", "encodeMs", "sttMs",   "uploadBytes",
                        "status", "model",      "error",    "delivery"};
  // A key's number is its position in the written order, which is also the element order of the
  // array form: ts gives 0 and delivery gives 8.
  for (std::size_t index = 0; index < std::size(keys); ++index) {
    EXPECT_EQ(dictation_metric_field(keys[index]), index) << keys[index];
  }
  // Matching is exact: another case, a space at either end or an empty key gives no number.
  for (const char* other : {"DurationMs", "", " ts", "ts ", "durationms", "extra"}) {
    EXPECT_EQ(dictation_metric_field(other), std::nullopt) << other;
  }
}

struct PrefixCase {
  const char* name;
  // Test names show the row name rather than the bytes of the row.
  friend void PrintTo(const PrefixCase& row, std::ostream* out) { *out << row.name; }
  std::string a;
  std::string b;
  // Counted in characters, not bytes: héllo takes six bytes in UTF-8 but counts as 5.
  std::size_t shared;
};

class CommonPrefix : public testing::TestWithParam<PrefixCase> {};

// Both argument orders are checked because the result must not depend on which text comes first.
TEST_P(CommonPrefix, CountsSharedLeadingCharacters) {
  EXPECT_EQ(common_prefix_len(GetParam().a, GetParam().b), GetParam().shared);
  EXPECT_EQ(common_prefix_len(GetParam().b, GetParam().a), GetParam().shared);
}

// In UTF-8 é is C3 A9 and è is C3 A8. Comparing bytes would find one in common, but no whole
// character matches, so the count is 0. Counting also stops when one text runs out, which gives 4
// for kube against kubernetes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommonPrefix,
    testing::Values(PrefixCase{"EqualTexts", "héllo", "héllo", 5},
                    PrefixCase{"EmptyText", "", "abc", 0}, PrefixCase{"BothEmpty", "", "", 0},
                    PrefixCase{"LongerStartsWithShorter", "kube", "kubernetes", 4},
                    PrefixCase{"CaseDiffersAtFirstLetter", "Kubernetes", "kubernetes", 0},
                    PrefixCase{"SharedAccentIsOneCharacter", "éa", "éb", 1},
                    PrefixCase{"AccentsSharingALeadByte", "é", "è", 0},
                    PrefixCase{"DiffersLater", "abcx", "abcy", 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vo

/*
 * Checks the log of dictation metrics, a file with one JSON record per line, from both ends. The
 * writing tests append records and compare the file's exact bytes, while the reading tests put
 * lines into the file by hand and see which come back. Reading goes from the end of the file, so
 * results are newest first and the limit counts from the last line. Neither side reports errors: a
 * failed append leaves no trace, and a file that cannot be read gives an empty list.
 */
#include "history/metrics_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "history_fixture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// The exact bytes expected for the first record below: fixed key order, no spaces, and no "error"
// key because that record has none. A time on a whole second is written without a fraction.
constexpr const char* kOkLine =
    R"({"ts":"2025-03-05T12:00:00+00:00","durationMs":2300,"encodeMs":12,"sttMs":840,)"
    R"("uploadBytes":18000,"status":"ok","model":"gpt-4o-mini-transcribe","delivery":"paste"})";

class MetricsLogTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "metrics.jsonl"; }
  // Replaces the whole file, so each call starts a new log. Binary mode keeps \r\n and stray bytes
  // as given.
  void write_file(const std::string& content) {
    std::ofstream(file(), std::ios::binary) << content;
  }
  std::vector<std::string> statuses(std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& metric : recent_metrics(dir_.path(), limit)) out.push_back(metric.status);
    return out;
  }
  TempDir dir_;
};

TEST_F(MetricsLogTest, AppendWritesOneCompactLinePerRecord) {
  const std::filesystem::path folder = dir_ / "not" / "yet";
  // A folder that does not exist reads as an empty log. It stays missing until the first append,
  // which has to create both levels.
  EXPECT_TRUE(recent_metrics(folder, 10).empty());

  record_dictation_metric(folder, {2300, 12, 840, 18000}, "ok", "gpt-4o-mini-transcribe",
                          std::nullopt, "paste",
                          utc(std::chrono::sys_days{std::chrono::year(2025) / 3 / 5}, 12h));
  DictationMetric cancelled;
  cancelled.ts = "2025-03-05T12:00:01.500+00:00";
  cancelled.status = "cancelled";
  cancelled.model = "whisper-1";
  // An empty error is still a value and is written as "error":"", while an absent one leaves the
  // key out. The missing delivery key in the expected line shows the second case.
  cancelled.error = "";
  append_metric(folder, cancelled);

  EXPECT_EQ(read_file(folder / "metrics.jsonl"),
            std::string(kOkLine) + "\n" +
                R"({"ts":"2025-03-05T12:00:01.500+00:00","durationMs":0,"encodeMs":0,"sttMs":0,)"
                R"("uploadBytes":0,"status":"cancelled","model":"whisper-1","error":""})"
                "\n");
  EXPECT_EQ(
      std::filesystem::status(folder / "metrics.jsonl").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The last record written comes back first and equals the original in full, so its empty error
  // did not turn into an absent one on the way.
  const auto metrics = recent_metrics(folder, 10);
  ASSERT_EQ(metrics.size(), 2u);
  EXPECT_EQ(metrics[0], cancelled);
  EXPECT_EQ(metrics[1].delivery, "paste");
  EXPECT_EQ(metrics[1].error, std::nullopt);
}

TEST_F(MetricsLogTest, AppendKeepsWhatIsThereAndFailsSilently) {
  write_file("existing line\n");
  DictationMetric metric;
  metric.status = "ok";
  append_metric(dir_.path(), metric);
  // The brace right after the newline shows that the append went to the end of the file, with no
  // blank line between.
  EXPECT_TRUE(read_file(file()).starts_with("existing line\n{"));

  // The data folder is a file: nothing can be written, and nothing is reported.
  append_metric(file(), metric);
  EXPECT_TRUE(recent_metrics(file(), 5).empty());
}

TEST_F(MetricsLogTest, ConcurrentAppendsNeverMixLines) {
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      DictationMetric metric;
      metric.ts = "2025-03-05T12:00:00+00:00";
      metric.status = "ok";
      // The long name makes each record over 200 bytes, and the number tells the threads apart. If
      // two writes mixed, the lines would no longer parse, the reader would drop them, and fewer
      // than 8 * 50 = 400 records would come back.
      metric.model = "thread-" + std::to_string(t) + std::string(200, 'x');
      for (int i = 0; i < kEach; ++i) append_metric(dir_.path(), metric);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(recent_metrics(dir_.path(), kThreads * kEach).size(),
            static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(MetricsLogTest, ReaderRulesForEachLine) {
  struct Case {
    const char* name;
    std::string line;
    bool readable;
  };
  // In the array form values are matched by position and all nine must be there, with null for an
  // absent one. The object form is looser: error and delivery may be null or left out and unknown
  // keys are skipped, but the other keys are required, spelled exactly, and given once. Counts
  // must be whole numbers and not negative.
  const Case cases[] = {
      {"object form", kOkLine, true},
      {"array form", R"(["2025-03-05T12:00:00+00:00",1,2,3,4,"error","whisper-1","boom",null])",
       true},
      {"array of seven values", R"(["2025-03-05T12:00:00+00:00",1,2,3,4,"ok","whisper-1"])", false},
      {"array too short", R"(["2025-03-05T12:00:00+00:00",1,2,3,4,"ok"])", false},
      {"null error and delivery",
       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":"m","error":null,"delivery":null})",
       true},
      {"unknown keys are ignored",
       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":"m","extra":[1,{"a":2}]})",
       true},
      {"missing model",
       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok"})", false},
      {"duplicate key",
       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":"m","status":"error"})",
       false},
      {"negative count",
       R"({"ts":"t","durationMs":-1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":"m"})",
       false},
      {"fractional count",
       R"({"ts":"t","durationMs":1.5,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":"m"})",
       false},
      {"count as text",
       R"({"ts":"t","durationMs":"1","encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":"m"})",
       false},
      {"model as number",
       R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":7})",
       false},
      {"key with another case",
       R"({"ts":"t","DurationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"ok","model":"m"})",
       false},
      {"not an object", "\"ok\"", false},
      {"half-written line", R"({"ts":"2025-03-05T12:00:00+00:00","durationMs":23)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.line + "\n");
    EXPECT_EQ(recent_metrics(dir_.path(), 5).size(), c.readable ? 1u : 0u);
  }
}

// The status serves as a label to recognise the line by. It is pasted in without escaping, which
// lets a test below plant a byte that is not valid UTF-8.
std::string metric_line(const std::string& status) {
  return R"({"ts":"2025-03-05T12:00:00+00:00","durationMs":1,"encodeMs":2,"sttMs":3,)"
         R"("uploadBytes":4,"status":")" +
         status + R"(","model":"m"})";
}

TEST_F(MetricsLogTest, WalksBackFromTheEndAndCountsUnreadableLines) {
  // The last line has no newline at its end, one line ends in \r\n, and blank lines stand in
  // between; none of this may lose a record.
  write_file(metric_line("first") + "\n" + metric_line("second") + "\n" + "{corrupt\n" +
             metric_line("third") + "\r\n" + "   \n\n\t\n" + metric_line("fourth"));
  // Limit 3 gives only two records because the corrupt line uses up a place: fourth, third,
  // corrupt. The blank lines use none, or "third" would be missing here.
  EXPECT_EQ(statuses(3), (std::vector<std::string>{"fourth", "third"}));
  EXPECT_EQ(statuses(10), (std::vector<std::string>{"fourth", "third", "second", "first"}));
  EXPECT_EQ(statuses(1), (std::vector<std::string>{"fourth"}));
  EXPECT_TRUE(statuses(0).empty());
}

TEST_F(MetricsLogTest, LinesThatAreNotUtf8AreSkippedWithoutUsingTheLimit) {
  write_file(metric_line("older") + "\n" + metric_line("bad\xff") + "\n" + metric_line("newer") +
             "\n");
  // With limit 2, the line with the bad byte lies between the two results. Had it used up a place,
  // as a corrupt line does, "older" would not be reached.
  EXPECT_EQ(statuses(2), (std::vector<std::string>{"newer", "older"}));
}

TEST_F(MetricsLogTest, LongLinesAcrossReadBuffers) {
  const std::string long_model(20000, 'm');
  std::string content;
  for (int i = 0; i < 3; ++i) {
    content += R"({"ts":"t","durationMs":1,"encodeMs":2,"sttMs":3,"uploadBytes":4,"status":"s)" +
               std::to_string(i) + R"(","model":")" + long_model + "\"}\n";
  }
  write_file(content);
  const auto metrics = recent_metrics(dir_.path(), 5);
  // Each line is over 20000 bytes, so the file exceeds 60000. The last result is the first line of
  // the file, and comparing its whole model shows that nothing was cut or joined wrongly on the
  // way back.
  ASSERT_EQ(metrics.size(), 3u);
  EXPECT_EQ(metrics[0].status, "s2");
  EXPECT_EQ(metrics[2].model, long_model);
}

}  // namespace
}  // namespace vo::test

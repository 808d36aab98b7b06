/*
 * Sends command names and argument text through the dispatcher and compares the reply text
 * exactly. A call gives an optional around a result: an empty optional means a task will answer,
 * and running the tasks then yields that answer, while a filled one already holds JSON text or an
 * error text. The table covers commands that answer inside the call. The tests after it cover
 * default arguments, limits, and commands that answer from a task. Each test builds its own
 * fixture, so the rows, metrics and recorded calls it counts are the ones it caused.
 */
#include "shell/commands/invoke_handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "history/metrics_log.h"
#include "shell/commands/command_fixture.h"

namespace vo::test {
namespace {

// One row of the table. The name becomes the test's suffix, so it must be unique in the table and
// hold only characters GoogleTest accepts in a test name.
struct DispatchCase {
  std::string name;
  std::string command;
  // Raw text, passed on unparsed, so that a case can also hold something that is not JSON. A
  // std::string carries its length, which lets a NUL byte sit in the middle.
  std::string args;
  // The answer's JSON text, or the error text when `error` is set.
  std::string answer;
  // False by default, so the cases that succeed leave this field out.
  bool error = false;
};

class InvokeHandlerTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(InvokeHandlerTest, AnswersOrRefuses) {
  CommandFixture f;
  // With this single row, id 1 is found and id 99 is not, which is what the copy and delete cases
  // rely on.
  f.insert("first");  // id 1
  const DispatchCase& c = GetParam();
  auto answer = f.call(c.command, c.args);
  // The outer optional has to be checked first: the lines below dereference it, and that is
  // undefined when it is empty.
  ASSERT_TRUE(answer.has_value()) << "a main command answers inside the call";
  if (c.error) {
    // The streamed text is evaluated only when the assertion fails, which is when a result holds
    // an answer that can be read.
    ASSERT_FALSE(*answer) << **answer;
    EXPECT_EQ(answer->error(), c.answer);
  } else {
    ASSERT_TRUE(*answer) << answer->error();
    EXPECT_EQ(**answer, c.answer);
  }
}

// Error texts are compared word for word, so rewording one in the dispatcher breaks its case. A
// wrong JSON kind, such as "3" or 3.0 for an i64, is an invalid type; an integer out of range is
// an invalid value: 9223372036854775808 is 2^63, one above the largest i64, and -1 is below the
// smallest u64. Text that does not parse as a whole is reported as a bytes payload. The NUL is
// appended as a string of its own, because a NUL inside the literal would end it there.
INSTANTIATE_TEST_SUITE_P(
    Table, InvokeHandlerTest,
    ::testing::Values(
        DispatchCase{"UnknownName", "nope", "{}", "Command nope not found", true},
        DispatchCase{"NameIsCaseSensitive", "Get_config", "{}", "Command Get_config not found",
                     true},
        DispatchCase{"MissingRequiredKey", "copy_transcript", "{}",
                     "invalid args `id` for command `copy_transcript`: command copy_transcript "
                     "missing required key id",
                     true},
        DispatchCase{"DigitsInAString", "delete_transcript", R"({"id":"3"})",
                     "invalid args `id` for command `delete_transcript`: invalid type: string "
                     "\"3\", expected i64",
                     true},
        DispatchCase{"RequiredNull", "delete_transcript", R"({"id":null})",
                     "invalid args `id` for command `delete_transcript`: invalid type: null, "
                     "expected i64",
                     true},
        DispatchCase{"FractionIsNoInteger", "delete_transcript", R"({"id":3.0})",
                     "invalid args `id` for command `delete_transcript`: invalid type: floating "
                     "point `3.0`, expected i64",
                     true},
        DispatchCase{"AboveTheSignedRange", "delete_transcript", R"({"id":9223372036854775808})",
                     "invalid args `id` for command `delete_transcript`: invalid value: integer "
                     "`9223372036854775808`, expected i64",
                     true},
        DispatchCase{"NotJsonAtAll", "copy_transcript", "id=1",
                     "invalid args `id` for command `copy_transcript`: command copy_transcript "
                     "expected a value for key id but the IPC call used a bytes payload",
                     true},
        DispatchCase{"TooDeepIsNotJson", "copy_transcript", std::string(1000, '['),
                     "invalid args `id` for command `copy_transcript`: command copy_transcript "
                     "expected a value for key id but the IPC call used a bytes payload",
                     true},
        DispatchCase{"TextAfterANulIsNotJson", "copy_transcript",
                     std::string(R"({"id":1})") + std::string(1, '\0') + "junk",
                     "invalid args `id` for command `copy_transcript`: command copy_transcript "
                     "expected a value for key id but the IPC call used a bytes payload",
                     true},
        DispatchCase{"NegativeCountRefused", "recent_metrics", R"({"limit":-1})",
                     "invalid args `limit` for command `recent_metrics`: invalid value: integer "
                     "`-1`, expected u64",
                     true},
        DispatchCase{"TextOfTheWrongKind", "open_window", R"({"name":1})",
                     "invalid args `name` for command `open_window`: invalid type: integer `1`, "
                     "expected a string",
                     true},
        DispatchCase{"UnknownWindow", "open_window", R"({"name":"Settings"})",
                     "Unknown window: Settings", true},
        DispatchCase{"ExtraKeysIgnored", "delete_transcript", R"({"id":1,"other":[1,2]})", "null"},
        DispatchCase{"DeletingAMissingIdSucceeds", "delete_transcript", R"({"id":99})", "null"},
        DispatchCase{"NotFound", "copy_transcript", R"({"id":99})", "Not found", true},
        DispatchCase{"CopyFound", "copy_transcript", R"({"id":1})", "null"},
        DispatchCase{"StatusNeverFails", "get_status", "{}", R"("idle")"},
        DispatchCase{"LevelIsANumber", "mic_preview_level", "{}", "0.25"},
        DispatchCase{"TextAnswer", "rotate_bridge_token", "{}", R"("vo_new")"},
        DispatchCase{"NoSuggestionsIsAList", "suggest_vocab_misspellings", R"({"term":""})", "[]"},
        DispatchCase{"SettingsOfTheWrongKind", "save_config", R"({"cfg":true})",
                     "invalid args `cfg` for command `save_config`: invalid type: boolean "
                     "`true`, expected struct AppConfig",
                     true}),
    [](const auto& info) { return info.param.name; });

// An absent key and an explicit null must mean the same: no query, 20 rows, offset 0.
TEST(InvokeHandler, ListHistoryDefaultsApplyToAbsentAndNull) {
  CommandFixture f;
  // 25 rows are more than the default page of 20, so the page size and the total differ and cannot
  // be mistaken for each other.
  for (int i = 0; i < 25; ++i) f.insert(fmt::format("row {}", i));
  for (std::string args : {"{}", R"({"query":null,"limit":null,"offset":null})"}) {
    auto answer = f.call("list_history", args);
    ASSERT_TRUE(answer && *answer) << args;
    auto page = nlohmann::json::parse(**answer);
    EXPECT_EQ(page["rows"].size(), 20u) << args;
    EXPECT_EQ(page["total"], 25) << args;
    // The newest row comes first: the loop's last index is 24.
    EXPECT_EQ(page["rows"][0]["text"], "row 24") << args;
  }
  // A given limit goes to the store as it is; the store then clamps it.
  auto clamped = f.call("list_history", R"({"limit":-5,"query":"row 1"})");
  ASSERT_TRUE(clamped && *clamped);
  auto page = nlohmann::json::parse(**clamped);
  // A limit of -5 ends up as one row, while the total still counts every match whatever the page
  // size.
  EXPECT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["total"], 11);  // "row 1" and "row 10" … "row 19"
}

// Unlike the history limit, this one is given a default of 10 and a ceiling of 50, and smaller
// values pass through.
TEST(InvokeHandler, RecentMetricsLimitIsSettledByTheDispatcher) {
  CommandFixture f;
  // 60 entries exceed the ceiling of 50, so each count below comes from the limit and not from a
  // log that ran out.
  for (int i = 0; i < 60; ++i) {
    DictationMetric metric;
    metric.status = "ok";
    append_metric(f.data.path(), metric);
  }
  auto count = [&](std::string args) {
    auto answer = f.call("recent_metrics", args);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // lambda that returns a count.
    EXPECT_TRUE(answer && *answer) << args;
    return nlohmann::json::parse(**answer).size();
  };
  EXPECT_EQ(count("{}"), 10u);
  EXPECT_EQ(count(R"({"limit":500})"), 50u);
  EXPECT_EQ(count(R"({"limit":3})"), 3u);
}

TEST(InvokeHandler, TaskCommandsAnswerFromTheirTaskWithTheSameArgumentRules) {
  CommandFixture f;
  // Even a missing key is not reported inside the call; the refusal arrives with the task's
  // answer.
  EXPECT_FALSE(f.call("retry_transcript_cmd", "{}").has_value());
  // Nothing has run yet: the command's work waits until the tasks are run.
  EXPECT_TRUE(f.calls.empty());
  auto refused = f.run_tasks();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error(),
            "invalid args `id` for command `retry_transcript_cmd`: command retry_transcript_cmd "
            "missing required key id");
  EXPECT_TRUE(f.calls.empty()) << "no retry starts";

  EXPECT_FALSE(f.call("retry_transcript_cmd", R"({"id":4})").has_value());
  auto retried = f.run_tasks();
  ASSERT_TRUE(retried && *retried);
  EXPECT_EQ(**retried, R"("retried text")");
  // The whole list is compared, so this also shows that the refused call left no trace and that
  // one retry ran, with the id it was given.
  EXPECT_EQ(f.calls, std::vector<std::string>{"retry 4"});

  EXPECT_FALSE(f.call("start_desktop_sign_in", "{}").has_value());
  // A command with nothing to return answers with the JSON text null, not with an empty string.
  EXPECT_EQ(f.run_tasks(), Result<std::string>("null"));

  // The look at the shortcuts waits for the keyboard hook's thread: never on the main thread.
  f.held_elsewhere = {"Paste last (Ctrl+Alt+K) is already in use by another program"};
  EXPECT_FALSE(f.call("shortcuts_held_elsewhere", "{}").has_value());
  EXPECT_EQ(
      f.run_tasks(),
      Result<std::string>(R"(["Paste last (Ctrl+Alt+K) is already in use by another program"])"));
  // With nothing held, the answer must be an empty list and not null, so the page can treat both
  // cases as a list.
  f.held_elsewhere.clear();
  EXPECT_FALSE(f.call("shortcuts_held_elsewhere", "{}").has_value());
  EXPECT_EQ(f.run_tasks(), Result<std::string>("[]"));
}

}  // namespace
}  // namespace vo::test

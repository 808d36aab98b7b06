// The MCP tools on their own (busy refusals, the hands-free start's one answer, the last
// transcript, adding vocabulary with its merge rules and the settings write), and over the real
// server a hands-free start that waits for the main thread while other requests are answered.

#include "bridge/mcp/mcp_tools.h"

#include <gtest/gtest.h>

#include "bridge/bridge_fixture.h"
#include "common/unicode.h"
#include "session/pipeline/clean_transcript.h"
#include "support/common_terms_pack.h"
#include "text/learning/vocab_learn.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::BridgeFixture;
using Json = nlohmann::json;

// Runs the MCP tool functions against an in-process session and compares their answers, mostly as
// whole JSON strings, with the settings in memory and the records the fixture's writer captured.
// Start calls hand their work to a main thread that the tests pump themselves, so a test decides
// when a queued job runs or whether it is dropped. Vocabulary tests check that the answer, the
// settings in memory and the last written record agree, also when settings change in the middle of
// a write. The last tests send the same tool calls through a running server, which must keep
// answering while a start waits.
constexpr char kToken[] = "vo_5566778899aabbccddeeff0011223344";

// The text a tool answered, once it has (running main-thread jobs meanwhile).
Result<std::string> start_and_wait(BridgeFixture& f) {
  // Both are shared with the callback, not held on the stack: if `run_until` gives up first, a
  // late answer still writes to live memory after this function has returned.
  auto answer = std::make_shared<std::optional<Result<std::string>>>();
  auto lock = std::make_shared<std::mutex>();
  mcp_dictation_start(f.session.app, [answer, lock](Result<std::string> text) {
    std::lock_guard guard(*lock);
    *answer = std::move(text);
  });
  // Pumps queued jobs on the calling thread until the callback has stored an answer. The predicate
  // takes the same mutex as the callback, so it does not matter which thread delivers the answer.
  f.session.main_thread->run_until([&] {
    std::lock_guard guard(*lock);
    return answer->has_value();
  });
  std::lock_guard guard(*lock);
  // Reached when `run_until` came back without an answer. The made-up failure keeps the
  // dereference below valid and shows up by its text in the failed expectation.
  if (!answer->has_value()) return fail("<no answer>");
  return **answer;
}

// Whether a vocab_add answer says what the record written to the settings file holds for its
// term: the entry the merge gave it, its term as stored and all its misspellings.
::testing::AssertionResult answers_what_was_written(const std::string& answer,
                                                    const AppConfig& written) {
  // Parsing throws on an answer that is not JSON, and `at` throws on a missing member, so a
  // malformed answer fails the calling test too.
  const Json reply = Json::parse(answer);
  const std::string term = reply.at("added").get<std::string>();
  for (const VocabEntry& entry : written.vocab) {
    // Finds the record regardless of ASCII case, while the next check is exact. An answer of
    // "Kubernetes" against a stored "kubernetes" is therefore reported with both spellings, not as
    // a missing term.
    if (!equals_ignore_ascii_case(entry.term, term)) continue;
    if (entry.term == term && reply.at("misspellings") == Json(entry.misspellings)) {
      return ::testing::AssertionSuccess();
    }
    // The search ends at the first entry that matches without regard to case. With "Go" and "go"
    // both stored, the answer is held against "Go", the entry the merge picks.
    return ::testing::AssertionFailure() << answer << " but the file holds " << entry.term << " "
                                         << Json(entry.misspellings).dump();
  }
  return ::testing::AssertionFailure() << answer << " but the file holds no such term";
}

TEST(McpDictationStart, RefusedWhileBusyWithoutPosting) {
  // A new fixture for each phase keeps the posted-job count below at zero unless this very call
  // posts.
  for (const Phase phase : {Phase::Recording, Phase::Processing}) {
    BridgeFixture f;
    f.session.state->phase.set(phase);
    auto answer = start_and_wait(f);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), std::string("Dictation busy (phase=") +
                                  std::string(phase_text(phase)) +
                                  "). Wait for idle before starting again.");
    // The refusal is decided on the caller's side: a busy session gets its answer without a job
    // ever reaching the main thread's queue.
    EXPECT_EQ(f.session.main_thread->posted(), 0u);
  }
}

TEST(McpDictationStart, AnswersWhatTheMainThreadJobAnswered) {
  BridgeFixture f;
  auto started = start_and_wait(f);
  ASSERT_TRUE(started) << started.error();
  // The comparison is of text, so it also fixes the member order of the answer: message, phase,
  // started.
  EXPECT_EQ(
      *started,
      R"({"message":"Recording overlay is visible. Speak, then stop with Ctrl+Win+Space or release PTT.","phase":"recording","started":true})");

  // The first start moved the phase on to recording. Without this reset the second call would get
  // the busy refusal and would not reach the scripted failure.
  f.session.state->phase.set(Phase::Idle);
  f.hands_free->answer_with(fail("Microphone is muted"));
  EXPECT_EQ(start_and_wait(f), Result<std::string>(fail("Microphone is muted")));
}

// Covers the two ways a start can end without its job running. Each must still call the callback,
// or an MCP client would wait for good, and each has its own message.
TEST(McpDictationStart, AJobDroppedUnansweredOrNeverPosted) {
  BridgeFixture f;
  std::optional<Result<std::string>> answer;
  mcp_dictation_start(f.session.app, [&](Result<std::string> text) { answer = std::move(text); });
  EXPECT_FALSE(answer) << "answered before the main thread ran the job";
  f.session.main_thread->close();  // the loop ended: the queued job goes without running
  // Closing the loop discards the queued job, and that alone has to produce the answer; nothing
  // else in the test touches the job in between.
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Result<std::string>(fail("main thread unavailable")));

  answer.reset();
  // The loop is now closed, so posting itself fails and the callback has run by the time the call
  // returns. No pumping is needed here.
  mcp_dictation_start(f.session.app, [&](Result<std::string> text) { answer = std::move(text); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Result<std::string>(
                         fail("Could not post to the main thread: its event loop has ended")));
  // Neither attempt got as far as the hands-free start itself.
  EXPECT_EQ(f.hands_free->calls(), 0);
}

TEST(McpDictationLast, TheHeldTranscriptOnly) {
  struct Row {
    std::optional<std::string> held;
    const char* text;
  };
  // `empty` and `text` are independent. A transcript of blanks, including the ideographic space
  // U+3000, counts as empty but comes back as it is, and the outer spaces of "  Fix the build. "
  // are kept too. JSON escapes the newline, while U+3000 stays as raw UTF-8.
  const Row rows[] = {
      {std::nullopt, R"({"empty":true,"text":""})"},
      {" \n\u3000", "{\"empty\":true,\"text\":\" \\n\u3000\"}"},
      {"  Fix the build. ", R"({"empty":false,"text":"  Fix the build. "})"},
  };
  for (const Row& row : rows) {
    BridgeFixture f;
    f.session.state->last_transcript.set(row.held);
    EXPECT_EQ(mcp_dictation_last(f.session.app), Result<std::string>(row.text));
  }
}

TEST(McpVocabAdd, TermsAndMisspellings) {
  struct Row {
    const char* name;
    std::vector<VocabEntry> stored;
    const char* arguments;
    Result<std::string> answer;
    std::vector<VocabEntry> after;  // addedAt 0 stands for "now"
  };
  // The wall-clock time a newly added entry has to carry. Entries that were already stored keep
  // their own small stamps, such as 42 or 7, so a merge that restamped them would show.
  const std::int64_t now_ms = 1714979289000;
  // A new term takes its usable misspellings as given, so "cube","cube" stays doubled. Merging
  // into a stored term skips what is already there, ignoring case: with "Kube" stored, "KUBE" is
  // dropped, "cooper" is added, "Cooper" then matches it and is dropped, and "netties" is added,
  // giving Kube, cooper, netties. The stored spelling of the term and its stamp 42 stay.
  const Row rows[] = {
      {"no arguments", {}, "null", fail("term is required"), {}},
      {"an empty term", {}, R"({"term":""})", fail("term is required"), {}},
      {"a blank term", {}, R"({"term":" \t\u00a0"})", fail("term is required"), {}},
      {"a numeric term", {}, R"({"term":5})", fail("term is required"), {}},
      {"a new term, trimmed",
       {},
       R"({"term":"  Kubernetes  "})",
       R"({"added":"Kubernetes","misspellings":[]})",
       {{"Kubernetes", {}, 0}}},
      {"misspellings as read",
       {},
       R"({"term":"Kubernetes","misspellings":[5,"","  kube  ",null,"Cooper Netties"]})",
       R"({"added":"Kubernetes","misspellings":["kube","Cooper Netties"]})",
       {{"Kubernetes", {"kube", "Cooper Netties"}, 0}}},
      {"misspellings not a list",
       {},
       R"({"term":"Kubernetes","misspellings":"kube"})",
       R"({"added":"Kubernetes","misspellings":[]})",
       {{"Kubernetes", {}, 0}}},
      {"a new term keeps duplicates",
       {},
       R"({"term":"Kubectl","misspellings":["cube","cube"]})",
       R"({"added":"Kubectl","misspellings":["cube","cube"]})",
       {{"Kubectl", {"cube", "cube"}, 0}}},
      {"an existing term in another case",
       {{"kubernetes", {"Kube"}, 42}},
       R"({"term":"Kubernetes","misspellings":["KUBE","cooper","Cooper","netties"]})",
       R"({"added":"kubernetes","misspellings":["Kube","cooper","netties"]})",
       {{"kubernetes", {"Kube", "cooper", "netties"}, 42}}},
      {"the first matching entry",
       {{"Go", {}, 1}, {"go", {}, 2}},
       R"({"term":"GO","misspellings":["gopher"]})",
       R"({"added":"Go","misspellings":["gopher"]})",
       {{"Go", {"gopher"}, 1}, {"go", {}, 2}}},
      // The vocabulary turns "Teams" into "team's" (a correction the user taught): a rule back
      // is left out, the other misspellings go in, and the answer lists what was stored.
      {"a rule that turns back a correction, for a stored term",
       {{"Teams", {}, 7}, {"team's", {"Teams"}, 8}},
       R"({"term":"Teams","misspellings":["team's","Teemz"]})",
       R"({"added":"Teams","misspellings":["Teemz"]})",
       {{"Teams", {"Teemz"}, 7}, {"team's", {"Teams"}, 8}}},
      {"a rule that turns back a correction, for a new term",
       {{"team's", {"TEAMS"}, 8}},
       R"({"term":"Teams","misspellings":[" Team's "]})",
       R"({"added":"Teams","misspellings":[]})",
       {{"team's", {"TEAMS"}, 8}, {"Teams", {}, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BridgeFixture f;
    // Puts the starting vocabulary straight into memory, past the writer, so that the write count
    // below covers the tool's own write.
    f.session.state->config.with([&](AppConfig& config) { config.vocab = row.stored; });
    // The first row's "null" parses to a JSON null, which stands for a call without arguments. It
    // must be refused like a missing term.
    const Json arguments = Json::parse(row.arguments);
    EXPECT_EQ(mcp_vocab_add(f.session.app, arguments), row.answer);

    // An empty `after` means that the vocabulary must be left as it was stored; the refused rows
    // rely on this.
    std::vector<VocabEntry> expected = row.after.empty() ? row.stored : row.after;
    for (VocabEntry& entry : expected) {
      if (entry.addedAt == 0) entry.addedAt = now_ms;
    }
    // Compares order, misspellings and stamps as well: a new term goes to the end, and a merge
    // leaves its entry in place.
    EXPECT_EQ(f.session.state->config.get().vocab, expected);
    if (row.answer) {
      // One successful call makes one write. The assertion also guards `back()` on the next line
      // against an empty list.
      ASSERT_EQ(f.writer->written().size(), 1u);
      EXPECT_EQ(f.writer->written().back().vocab, expected);
      EXPECT_TRUE(answers_what_was_written(*row.answer, f.writer->written().back()));
    } else {
      // Refused arguments must not cause a write, not even one that stores the same settings
      // again.
      EXPECT_TRUE(f.writer->written().empty());
    }
  }
}

// Until a first term comes in nothing needs the language's dictionary; the next dictation does,
// and the tool leaves it ready.
TEST(McpVocabAdd, AFirstTermLeavesTheDictionaryReady) {
  BridgeFixture f;
  f.session.state->config.with([](AppConfig& config) { config.language = "de"; });
  // Establishes the starting point, a dictionary that is not loaded, so that the check after the
  // tool call has something to prove.
  EXPECT_EQ(f.session.state->dictation_dictionary->ready("de"), nullptr);
  ASSERT_TRUE(mcp_vocab_add(f.session.app, Json{{"term", "Zoom"}}));
  ASSERT_TRUE(f.session.dictionary_ready_for("de"));
  // "Zoo" is one letter short of the new term "Zoom" but an ordinary German word. Cleaning must
  // leave the sentence untouched and not pull the word towards the vocabulary.
  const std::string spoken = "Wir gehen morgen in den Zoo.";
  EXPECT_EQ(clean_transcript(f.session.state->config.get(), spoken,
                             *f.session.state->dictation_dictionary),
            spoken);
}

// The default profile's pack turns "team's" into "Teams"; the user taught the contrary in History.
// An MCP client that adds the pack's rule again must not undo the lesson.
TEST(McpVocabAdd, ALearnedCorrectionOutlivesItsContraryRule) {
  BridgeFixture f;
  AppConfig settings;
  settings.vocab = test::common_terms_pack();
  // Learning changes `settings` itself, as well as returning what it found. If it found no
  // correction, the checks further down would hold no lesson to protect, so the test stops here.
  ASSERT_EQ(find_vocab_corrections(settings, "The Teams folder is shared.",
                                   "The team's folder is shared.", /*lenient=*/true)
                .size(),
            1u);
  f.session.state->config.set(settings);

  // The tool reports success although the one misspelling sent is a rule back: leaving a rule out
  // is not an error, and the answer shows it by what it lists.
  const auto answer =
      mcp_vocab_add(f.session.app, Json{{"term", "Teams"}, {"misspellings", {"team's"}}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(f.session.dictionary_ready_for("en"));
  const DictationDictionary& dictionary = *f.session.state->dictation_dictionary;
  const AppConfig held = f.session.state->config.get();
  // Both directions are checked. A stored rule back would turn "team's" into "Teams" here, and a
  // lost lesson would leave "Teams" alone in the second sentence.
  EXPECT_EQ(clean_transcript(held, "The team's plan is ready.", dictionary),
            "The team's plan is ready.");
  EXPECT_EQ(clean_transcript(held, "The Teams folder is shared.", dictionary),
            "The team's folder is shared.");
  EXPECT_EQ(f.writer->written().back(), held);
  EXPECT_TRUE(answers_what_was_written(*answer, held));
}

TEST(McpVocabAdd, AFailedWriteChangesNothingInMemory) {
  BridgeFixture f;
  f.writer->fail_with("Could not write config.json: No space left on device (os error 28)");
  // The writer's message reaches the client word for word.
  EXPECT_EQ(mcp_vocab_add(f.session.app, Json{{"term", "Kubernetes"}}),
            Result<std::string>(
                fail("Could not write config.json: No space left on device (os error 28)")));
  EXPECT_TRUE(f.session.state->config.get().vocab.empty());

  // Clears the scripted failure, so the same session can show that the tool still works after a
  // failed write.
  f.writer->fail_with(std::nullopt);
  EXPECT_EQ(mcp_vocab_add(f.session.app, Json{{"term", "Helm"}}),
            Result<std::string>(R"({"added":"Helm","misspellings":[]})"));
  // A size of one shows that "Kubernetes" from the failed call did not linger somewhere and come
  // along with "Helm".
  ASSERT_EQ(f.session.state->config.get().vocab.size(), 1u);
  EXPECT_EQ(f.session.state->config.get().vocab[0].term, "Helm");
}

// A settings save that lands while vocab_add writes the file must survive, in memory and on disk.
TEST(McpVocabAdd, AChangeMadeDuringTheWriteIsKept) {
  BridgeFixture f;
  auto state = f.session.state;
  // Limits the interference to the first write. If the tool writes again to take in the change,
  // that second write must go through undisturbed, or memory and file would not settle on the same
  // record.
  bool changed = false;
  // Swaps the fixture's services for a hook inside the write itself. The record being written was
  // put together before the hook changes the usage profile, so it does not contain the change.
  set_bridge_services(BridgeServices{[&](const AppConfig& config) {
                                       if (!changed) {
                                         changed = true;
                                         state->config.with([](AppConfig& current) {
                                           current.usageProfile = "programmer";
                                         });
                                       }
                                       return f.writer->write(config);
                                     },
                                     [&] { return f.data.path(); }, nullptr});
  const auto answer = mcp_vocab_add(f.session.app, Json{{"term", "Terraform"}});
  ASSERT_TRUE(answer) << answer.error();
  const AppConfig held = state->config.get();
  EXPECT_EQ(held.usageProfile, "programmer");
  ASSERT_EQ(held.vocab.size(), 1u);
  EXPECT_EQ(held.vocab[0].term, "Terraform");
  // The last record written must hold both the term and the new profile. The record of the first
  // write lacks the profile, so stopping after it would fail here.
  EXPECT_EQ(f.writer->written().back(), held);
  EXPECT_TRUE(answers_what_was_written(*answer, held));
}

// The user's History lesson "Teams" → "team's" lands while vocab_add writes the file, by a change
// that took no writer's turn: the term goes into that record through the same filter, so the
// rule back is left out there too, and the answer says what the file then holds.
TEST(McpVocabAdd, TheMergeIntoAChangeMadeDuringTheWriteLeavesOutARuleBack) {
  BridgeFixture f;
  auto state = f.session.state;
  // The stamp 7 marks this entry as the older one; the merge must extend it and keep the stamp.
  state->config.with([](AppConfig& config) { config.vocab = {{"Teams", {}, 7}}; });
  bool changed = false;
  set_bridge_services(BridgeServices{[&](const AppConfig& config) {
                                       if (!changed) {
                                         changed = true;
                                         // Learning adds a second entry, "team's" with the
                                         // misspelling "Teams". It lands after the tool has
                                         // filtered the request against a vocabulary that had no
                                         // such entry.
                                         state->config.with([](AppConfig& current) {
                                           (void)find_vocab_corrections(
                                               current, "The Teams folder is shared.",
                                               "The team's folder is shared.", /*lenient=*/true);
                                         });
                                       }
                                       return f.writer->write(config);
                                     },
                                     [&] { return f.data.path(); }, nullptr});
  // When the call starts, both misspellings are acceptable. Only the lesson that arrives during
  // the write makes "team's" a rule back, so filtering once at the start is not enough.
  const auto answer =
      mcp_vocab_add(f.session.app, Json{{"term", "Teams"}, {"misspellings", {"team's", "Teemz"}}});
  ASSERT_TRUE(answer) << answer.error();
  // An answer taken from the first merge would list "team's" as well. It has to come from the
  // merge that ended up in the file.
  EXPECT_EQ(*answer, R"({"added":"Teams","misspellings":["Teemz"]})");
  const AppConfig held = state->config.get();
  ASSERT_EQ(held.vocab.size(), 2u) << "the lesson was not learned";
  EXPECT_EQ(held.vocab[0], (VocabEntry{"Teams", {"Teemz"}, 7}));
  EXPECT_EQ(held.vocab[1].term, "team's");
  EXPECT_EQ(f.writer->written().back(), held);
  EXPECT_TRUE(answers_what_was_written(*answer, held));
}

TEST(McpOverTheServer, AWaitingHandsFreeStartDoesNotHoldTheServer) {
  BridgeFixture f;
  f.start(kToken);
  const std::vector<std::pair<std::string, std::string>> headers{
      {"Content-Type", "application/json"}, {"Authorization", std::string("Bearer ") + kToken}};

  // A raw connection lets the test send the request and go on without waiting for the reply.
  auto starting = test::RawConnection::open(f.port);
  ASSERT_TRUE(starting);
  ASSERT_TRUE(starting->send(test::request_bytes(
      "POST", "/mcp", f.host(), headers,
      R"({"id":1,"method":"tools/call","params":{"name":"dictation_start"}})")));
  // The job waits on the main thread, which this test runs only later.
  ASSERT_TRUE(test::eventually([&] { return f.session.main_thread->pending() == 1; }));

  // Sent while the start is still queued, so the phase must read idle.
  auto status = f.request("POST", "/mcp", headers,
                          R"({"id":2,"method":"tools/call","params":{"name":"dictation_status"}})");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  // The tool's result is JSON text inside a JSON string, which is why the quotes in the searched
  // text are escaped.
  EXPECT_NE(status->body.find(R"(\"phase\": \"idle\")"), std::string::npos) << status->body;
  EXPECT_EQ(f.request("GET", "/health")->status, 200);
  EXPECT_TRUE(starting->unread().empty());

  // Exactly one job ran: the start's. The status call and the health check put nothing on the main
  // thread's queue.
  EXPECT_EQ(f.session.main_thread->run_pending(), 1u);
  auto started = starting->read_reply(test::within());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 200);
  // The id 1 ties this reply to the first request, although the second was answered earlier.
  EXPECT_TRUE(started->body.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"content":)"))
      << started->body;
  EXPECT_EQ(f.session.state->phase.get(), Phase::Recording);
}

TEST(McpOverTheServer, AStopWhileAStartWaitsAnswersItAndThenEnds) {
  BridgeFixture f;
  f.start(kToken);
  auto starting = test::RawConnection::open(f.port);
  ASSERT_TRUE(starting);
  ASSERT_TRUE(starting->send(test::request_bytes(
      "POST", "/mcp", f.host(),
      {{"Content-Type", "application/json"}, {"Authorization", std::string("Bearer ") + kToken}},
      R"({"id":1,"method":"tools/call","params":{"name":"dictation_start"}})")));
  // The start must be in the server's hands before the bridge is switched off; otherwise the stop
  // could overtake it and there would be no request in progress to test.
  ASSERT_TRUE(test::eventually([&] { return f.session.main_thread->pending() == 1; }));

  f.set_bridge(false, f.port, kToken);
  // Turning the setting off takes effect here. The server stops being offered but has to live on
  // until the waiting start has its reply.
  apply_bridge_settings(f.hub);
  EXPECT_EQ(live_bridge_servers(), 1u) << "a request in progress keeps its server";
  f.session.main_thread->run_pending();
  auto started = starting->read_reply(test::within());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 200);
  EXPECT_EQ(started->header("connection"), "close");
  // The server ends some time after its last reply has gone out, so the count is polled, not read
  // once.
  EXPECT_TRUE(test::eventually([] { return live_bridge_servers() == 0; }));
}

}  // namespace
}  // namespace vo

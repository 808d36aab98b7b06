// Paste-last: the kept transcript, else the newest successful history text, pasted with the
// restore setting; nothing to paste is an error, and from the key it becomes a toast.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "history/history_store.h"
#include "recording_fixture.h"
#include "session/pipeline/delivery.h"
#include "support/recording_input_injector.h"
#include "support/scripted_clipboard.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// One starting state and its outcome. The value of pasted also fixes the expected keystrokes: one
// when it holds text, none when it is nullopt.
struct PasteCase {
  const char* name;
  std::optional<std::string> last_transcript;
  std::vector<std::pair<std::string, std::string>> history;  // text, status; oldest first
  std::string result;                                        // "ok" or the error
  std::optional<std::string> pasted;                         // the clipboard afterwards

  friend void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }
};

class PasteLast : public test::RecordingTest, public testing::WithParamInterface<PasteCase> {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    HistoryStore::Options options;
    options.data_folder = [folder = data.path()] { return folder; };
    auto store = HistoryStore::open(options);
    ASSERT_TRUE(store) << store.error();
    state->history = std::move(*store);
    // The paste gets a clock of its own. It runs on the test thread, so a wait on the fixture's
    // manual clock would have nobody to advance it.
    set_delivery_services({clipboard, input, std::make_shared<test::VirtualClock>()});
    // The test reads the clipboard after the paste, and a restore would put the earlier content
    // back over the pasted text.
    configure([](AppConfig& c) { c.restoreClipboard = false; });
  }

  test::TempDir data;
  std::shared_ptr<test::ScriptedClipboard> clipboard = std::make_shared<test::ScriptedClipboard>();
  std::shared_ptr<test::RecordingInputInjector> input =
      std::make_shared<test::RecordingInputInjector>();
};

TEST_P(PasteLast, PastesTheNewestText) {
  const PasteCase& c = GetParam();
  for (const auto& [text, status] : c.history) {
    NewTranscript row;
    row.text = text;
    row.status = status;
    ASSERT_TRUE(state->history->insert(row));
  }
  // Set even when nullopt, which is what sends paste_last on to the history.
  state->last_transcript.set(c.last_transcript);

  const Status pasted = paste_last(app);
  EXPECT_EQ(pasted ? "ok" : pasted.error(), c.result);
  const auto on_clipboard = clipboard->get_text();
  // A clipboard that gives no text counts as nothing pasted, the outcome both failure cases
  // expect.
  EXPECT_EQ(on_clipboard ? std::optional(*on_clipboard) : std::nullopt, c.pasted);
  EXPECT_EQ(input->keystrokes(), c.pasted ? 1 : 0);
}

// In NewestSuccessfulHistoryText the newest row is a failure with empty text, so the search has to
// pass over it to reach "newest words". KeptTranscript has a usable history row as well, which
// shows that the kept text wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteLast,
    testing::Values(
        PasteCase{"KeptTranscript", "kept words", {{"older words", "ok"}}, "ok", "kept words"},
        PasteCase{"NewestSuccessfulHistoryText",
                  std::nullopt,
                  {{"first words", "ok"}, {"newest words", "ok"}, {"", "error"}},
                  "ok",
                  "newest words"},
        PasteCase{"NothingAnywhere", std::nullopt, {}, "No transcript to paste", std::nullopt},
        PasteCase{
            "OnlyFailures", std::nullopt, {{"", "error"}}, "No transcript to paste", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasteLast, FromTheKeyAFailureIsAToast) {
  // Nothing is kept and the history is new, so the paste fails. The wait allows for a toast that
  // is not there yet when this call returns.
  on_paste_last_key(app);
  ASSERT_TRUE(main_thread->run_until([&] { return !toasts().empty(); }));
  EXPECT_THAT(toasts(), ElementsAre("No transcript to paste"));
}

}  // namespace
}  // namespace vo

/*
 * Checks how a finished dictation gets into the history: a row, if asked a WAV recording named
 * after the row's id, and one event that tells the windows. The tests run the save directly and on
 * its own thread, then read the row, the audio folder and the recorded events. The event is
 * expected whether or not the save worked, and a failure comes back as a sentence for the user.
 * Most failures are set up after the store has opened, so that the save meets them and not the
 * open.
 */
#include "history/save_dictation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history_fixture.h"
#include "speech/upload/wav.h"
#include "support/full_file_system.h"
#include "support/recording_event_sink.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// The status decides the rest: only "ok" has text and a polish cost, and only "error" has an
// error. The text is chosen before the status is moved into the save; later lines read
// save.status, since the parameter has been emptied by then. The samples include both ends of the
// 16-bit range, 32767 and -32768.
HistorySave a_save(std::string status, bool keep_audio) {
  HistorySave save;
  save.text = status == "ok" ? "delivered words" : "";
  save.duration_ms = 2300;
  save.model = "gpt-4o-mini-transcribe";
  save.language = "en";
  save.hands_free = false;
  save.upload_bytes = 18000;
  save.status = std::move(status);
  if (save.status == "error") save.error = "Could not reach OpenAI";
  save.take.samples = {0, 1000, -1000, 32767, -32768, 5};
  save.take.sample_rate = 16000;
  save.keep_audio = keep_audio;
  save.polish_cost_usd = save.status == "ok" ? 0.0002 : 0.0;
  return save;
}

// Reads raw bytes without skipping whitespace. A file that cannot be opened gives an empty list,
// which then fails the comparison with the encoded sound.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SaveDictationTest : public HistoryStoreTest {
 protected:
  RecordingEventSink events_;
};

TEST_F(SaveDictationTest, KeepsAudioOnlyWhenAsked) {
  struct Case {
    const char* status;
    bool keep_audio;
    bool kept;
  };
  // Whether sound is kept depends on keep_audio alone: the "error" and "empty" rows keep theirs
  // when asked, and an "ok" row without the flag does not.
  const Case cases[] = {
      {"ok", false, false},  {"ok", true, true},      {"error", true, true},
      {"empty", true, true}, {"error", false, false}, {"cancelled", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.keep_audio ? " keeping audio" : ""));
    // The sink is shared by all rounds, so it is emptied to let each one check for exactly one
    // event of its own.
    events_.clear();
    const HistorySave save = a_save(c.status, c.keep_audio);
    save_to_history(*store_, events_, save);

    auto page = store_->list_page(std::nullopt, 1, 0);
    ASSERT_TRUE(page && page->size() == 1);
    const TranscriptRow& row = page->front();
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.text, save.text);
    EXPECT_EQ(row.durationMs, 2300);
    EXPECT_EQ(row.model, "gpt-4o-mini-transcribe");
    EXPECT_EQ(row.language, "en");
    EXPECT_EQ(row.source, "ptt");
    EXPECT_EQ(row.bytes, 18000);
    EXPECT_EQ(row.error, save.error);
    // The name contains the row's id, which is known only after the insert. The recording
    // therefore has to follow the row, and the path is stored last.
    const std::string name = std::to_string(row.id) + ".wav";
    const std::filesystem::path file = audio_folder() / name;
    if (c.kept) {
      EXPECT_EQ(row.audioPath, name);
      EXPECT_TRUE(row.canRetry);
      EXPECT_EQ(file_bytes(file), *encode_wav(save.take.samples, 16000));
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } else {
      EXPECT_EQ(row.audioPath, std::nullopt);
      EXPECT_FALSE(row.canRetry);
      EXPECT_FALSE(std::filesystem::exists(file));
    }
    EXPECT_EQ(events_.names(), std::vector<std::string>{"velmora-ondrel://history-updated"});
    now_ += 1s;
  }
}

TEST_F(SaveDictationTest, HandsFreeSourceAndPolishCost) {
  HistorySave save = a_save("ok", false);
  save.hands_free = true;
  save.polish_cost_usd = 0.5;
  save_to_history(*store_, events_, save);
  // The first row in a new database gets id 1, so the tests here look it up by that number.
  EXPECT_EQ((**store_->get(1)).source, "handsfree");
  EXPECT_EQ(store_->usage_stats()->all.polishCostUsd, 0.5);
}

// A save that fails answers why, for the user to read, and still tells the windows.
TEST(SaveDictationFailures, AnswerWhyAndStillNotify) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> break_it;
    std::string answer;
    bool row_saved;
  };
  // The first two cases break the insert, so nothing is stored. In the second, a folder sits where
  // SQLite wants to create its rollback journal, without which it will not write. In the third the
  // row is stored and only the recording fails, which still counts as a failure but with a
  // different sentence.
  const Case cases[] = {
      {"the table is gone",
       [](const fs::path& data) { exec_raw_sql(data / "history.db", "DROP TABLE transcripts;"); },
       "Not saved to History: SQLite insert: no such table: transcripts", false},
      {"the database's journal cannot be made",
       [](const fs::path& data) { fs::create_directories(data / "history.db-journal"); },
       "Not saved to History: SQLite insert: disk I/O error: Is a directory (os error 21)", false},
      {"the audio folder's name is a file",
       [](const fs::path& data) {
         fs::remove_all(data / "audio");
         std::ofstream(data / "audio") << "not a folder";
       },
       "Saved to History without its recording: Not a directory (os error 20)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    HistoryStore::Options options;
    options.data_folder = [folder = data.path()] { return folder; };
    auto store = HistoryStore::open(options);
    ASSERT_TRUE(store) << store.error();
    c.break_it(data.path());
    RecordingEventSink events;
    const Status saved = save_to_history(**store, events, a_save("error", true));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.answer);
    EXPECT_EQ(events.names(), std::vector<std::string>{"velmora-ondrel://history-updated"});
    // A save whose insert failed must not leave a recording that no row points to. The check is
    // skipped where the case has replaced the folder with a file.
    if (fs::is_directory(data / "audio")) {
      EXPECT_TRUE(fs::is_empty(data / "audio"));
    }
    // SQLite looks for a leftover journal under this name when it starts to read, so the folder
    // has to go before the row is looked up. In the other cases there is nothing to remove, which
    // is no error.
    fs::remove_all(data / "history.db-journal");
    auto row = (*store)->get(1);
    // With the table gone the lookup itself fails, and that counts as no row, just like an empty
    // result.
    EXPECT_EQ(row && *row, c.row_saved);
    if (row && *row) {
      EXPECT_FALSE((*row)->canRetry);
    }
  }
}

// A real file system with no room left, as on a full disk.
TEST(SaveDictationOnAFullFileSystem, AnswersThatTheRowWasNotSaved) {
  FullFileSystem disk;
  VO_REQUIRE_FULL_FILE_SYSTEM(disk);
  HistoryStore::Options options;
  options.data_folder = [folder = disk / "data"] { return folder; };
  // Opening comes before filling the disk because creating the database needs room. Only the
  // insert is meant to run out of it.
  auto store = HistoryStore::open(options);
  ASSERT_TRUE(store) << store.error();
  ASSERT_TRUE(disk.fill());
  RecordingEventSink events;
  const Status saved = save_to_history(**store, events, a_save("ok", true));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not saved to History: SQLite insert: database or disk is full");
  EXPECT_EQ(events.names(), std::vector<std::string>{"velmora-ondrel://history-updated"});
  // The store must still be readable on the full disk, and the failed insert must have left no
  // half-saved row behind.
  auto rows = (*store)->list_page(std::nullopt, 10, 0);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_TRUE(rows->empty());
}

TEST_F(SaveDictationTest, RecreatesAMissingAudioFolder) {
  std::filesystem::remove_all(audio_folder());
  save_to_history(*store_, events_, a_save("ok", true));
  EXPECT_TRUE(std::filesystem::is_regular_file(audio_folder() / "1.wav"));
  EXPECT_TRUE((**store_->get(1)).canRetry);
}

TEST_F(SaveDictationTest, SaveHistoryAudioIgnoresUnkeptAndInvalidIds) {
  // Four bytes are enough, because the calls below must return before writing them. The first is
  // refused for its flag, the other two because their ids are not above zero, which a stored row's
  // id would be.
  const std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F'};
  save_history_audio(*store_, 5, wav, false);
  save_history_audio(*store_, 0, wav, true);
  save_history_audio(*store_, -3, wav, true);
  EXPECT_TRUE(std::filesystem::is_empty(audio_folder()));
}

TEST_F(SaveDictationTest, RunsOnItsOwnThreadAndTellsOfAFailureThere) {
  auto events = std::make_shared<RecordingEventSink>();
  // The store is shared because the save thread uses it too. The fixture's own pointer is empty
  // from here on, so its helpers that go through store_ cannot be used; exec_raw still works, as
  // it needs only the file's path.
  std::shared_ptr<HistoryStore> store = std::move(store_);
  std::mutex lock;
  std::vector<std::string> failures;
  // Called on the save's thread, hence the lock. It refers to variables of this test, so the test
  // must not end before the saves have.
  const auto on_failure = [&](std::string message) {
    std::lock_guard guard(lock);
    failures.push_back(std::move(message));
  };
  // Bounded: the save is a few milliseconds of work.
  const auto wait_for_events = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (events->names().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    // Equality and not "at least", so that a second event for the same save also fails the test.
    return events->names().size() == count;
  };
  ASSERT_TRUE(start_save_to_history(store, events, a_save("ok", true), on_failure));
  ASSERT_TRUE(wait_for_events(1));
  // No further wait is needed: the event comes after the row and its recording are complete.
  EXPECT_TRUE((**store->get(1)).canRetry);

  exec_raw("DROP TABLE transcripts;");
  // Starting succeeds although this save will fail. Its result tells only whether the save was
  // started; the outcome arrives through on_failure.
  ASSERT_TRUE(start_save_to_history(store, events, a_save("ok", true), on_failure));
  ASSERT_TRUE(wait_for_events(2));
  // The failure is told after the windows were.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  const auto told = [&] {
    std::lock_guard guard(lock);
    return !failures.empty();
  };
  // Waits for both the message and the end of the threads, since the callback runs before its save
  // stops counting as running. The deadline keeps a lost message from hanging the test.
  while ((!told() || history_saves_running() > 0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(history_saves_running(), 0u) << "the saves count as ended once their thread is done";
  std::lock_guard guard(lock);
  EXPECT_EQ(failures, std::vector<std::string>{
                          "Not saved to History: SQLite insert: no such table: transcripts"});
}

}  // namespace
}  // namespace vo::test

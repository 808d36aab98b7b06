#include "history/save_dictation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "history_fixture.h"
#include "speech/upload/wav.h"
#include "support/recording_event_sink.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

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
  const Case cases[] = {
      {"ok", false, false},  {"ok", true, true},      {"error", true, true},
      {"empty", true, true}, {"error", false, false}, {"cancelled", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.keep_audio ? " keeping audio" : ""));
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
  EXPECT_EQ((**store_->get(1)).source, "handsfree");
  EXPECT_EQ(store_->usage_stats()->all.polishCostUsd, 0.5);
}

TEST_F(SaveDictationTest, FailedInsertStillNotifiesAndWritesNoFile) {
  exec_raw("DROP TABLE transcripts;");
  save_to_history(*store_, events_, a_save("ok", true));
  EXPECT_EQ(events_.names(), std::vector<std::string>{"velmora-ondrel://history-updated"});
  EXPECT_TRUE(std::filesystem::is_empty(audio_folder()));
}

TEST_F(SaveDictationTest, UnwritableAudioFolderLeavesTheRowWithoutAudio) {
  std::filesystem::remove_all(audio_folder());
  std::ofstream(audio_folder().string()) << "not a folder";
  save_to_history(*store_, events_, a_save("ok", true));
  auto row = store_->get(1);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->audioPath, std::nullopt);
  EXPECT_EQ(events_.names().size(), 1u);
}

TEST_F(SaveDictationTest, RecreatesAMissingAudioFolder) {
  std::filesystem::remove_all(audio_folder());
  save_to_history(*store_, events_, a_save("ok", true));
  EXPECT_TRUE(std::filesystem::is_regular_file(audio_folder() / "1.wav"));
  EXPECT_TRUE((**store_->get(1)).canRetry);
}

TEST_F(SaveDictationTest, SaveHistoryAudioIgnoresUnkeptAndInvalidIds) {
  const std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F'};
  save_history_audio(*store_, 5, wav, false);
  save_history_audio(*store_, 0, wav, true);
  save_history_audio(*store_, -3, wav, true);
  EXPECT_TRUE(std::filesystem::is_empty(audio_folder()));
}

TEST_F(SaveDictationTest, RunsOnItsOwnThread) {
  auto events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<HistoryStore> store = std::move(store_);
  ASSERT_TRUE(start_save_to_history(store, events, a_save("ok", true)));
  // Bounded: the save is a few milliseconds of work.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (events->names().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(events->names().size(), 1u);
  EXPECT_TRUE((**store->get(1)).canRetry);
}

}  // namespace
}  // namespace vo::test

#include "history/audio_retention.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "history_fixture.h"
#include "support/recording_event_sink.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kDay = 86400s;

class AudioRetentionTest : public HistoryStoreTest {
 protected:
  // An entry of the audio folder, and whether the sweep leaves it.
  struct Entry {
    const char* name;
    UtcTime mtime;
    bool folder;
    bool stays;
  };

  // A row stamped `created` naming `file_name`.
  std::int64_t row_created_at(UtcTime created, std::optional<std::string> file_name) {
    const UtcTime saved = now_;
    now_ = created;
    const std::int64_t id = insert_row("words");
    now_ = saved;
    EXPECT_TRUE(store_->set_audio_path(id, file_name));
    return id;
  }

  // A file (or, with `folder`, a folder) in the audio folder last written at `mtime`.
  void audio_entry(const std::string& name, UtcTime mtime, bool folder = false) {
    const std::filesystem::path path = audio_folder() / name;
    if (folder) {
      std::filesystem::create_directories(path);
    } else {
      std::ofstream(path) << "RIFF";
    }
    set_mtime(path, mtime);
  }

  static void set_mtime(const std::filesystem::path& path, UtcTime mtime) {
    const auto ns = mtime.time_since_epoch().count();
    const struct timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000},
                                      {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  bool in_audio(const std::string& name) const {
    return std::filesystem::symlink_status(audio_folder() / name).type() !=
           std::filesystem::file_type::not_found;
  }

  std::optional<std::string> audio_path_of(std::int64_t id) {
    return (**store_->get(id)).audioPath;
  }
};

TEST_F(AudioRetentionTest, PruneReleasesOldRowsAndSweepsOldWavFiles) {
  // Rows: kept (47 h), expired with its file (49 h, file fresh so only the row prune removes it),
  // expired with its file already gone, and one with an empty path.
  const std::int64_t kept = row_created_at(now_ - 47h, "kept.wav");
  audio_entry("kept.wav", now_ - 47h);
  const std::int64_t expired = row_created_at(now_ - 49h, "expired.wav");
  audio_entry("expired.wav", now_);
  const std::int64_t gone = row_created_at(now_ - 72h, "gone.wav");
  const std::int64_t empty = row_created_at(now_ - 72h, "");

  const Entry entries[] = {
      {"old.wav", now_ - 2 * kDay - 1ns, false, false}, {"a.b.wav", now_ - 3 * kDay, false, false},
      {"exact.wav", now_ - 2 * kDay, false, true},      {"recent.wav", now_ - 47h, false, true},
      {"future.wav", now_ + 1h, false, true},           {"7.WAV", now_ - 9 * kDay, false, true},
      {"notes.txt", now_ - 9 * kDay, false, true},      {".wav", now_ - 9 * kDay, false, true},
      {"folder.wav", now_ - 9 * kDay, true, true},
  };
  for (const Entry& e : entries) audio_entry(e.name, e.mtime, e.folder);
  std::filesystem::create_symlink(audio_folder() / "notes.txt", audio_folder() / "link.wav");
  set_mtime(audio_folder() / "link.wav", now_ - 9 * kDay);

  auto released = store_->prune_audio(2);
  ASSERT_TRUE(released) << released.error();
  EXPECT_EQ(*released, 2u);

  EXPECT_EQ(audio_path_of(kept), "kept.wav");
  EXPECT_TRUE(in_audio("kept.wav"));
  EXPECT_EQ(audio_path_of(expired), std::nullopt);
  EXPECT_FALSE(in_audio("expired.wav"));
  EXPECT_EQ(audio_path_of(gone), std::nullopt);
  EXPECT_EQ(audio_path_of(empty), "");
  for (const Entry& e : entries) EXPECT_EQ(in_audio(e.name), e.stays) << e.name;
  EXPECT_TRUE(in_audio("link.wav"));
}

// A write killed mid-way leaves ".<id>.wav.tmp-XXXXXX"; the sweep removes it once it is an hour
// old, whatever the retention, and never a recording's temporary being written now.
TEST_F(AudioRetentionTest, TemporariesOfKilledWritesGoOnceAnHourOld) {
  const Entry entries[] = {
      {".12.wav.tmp-a1B2c3", now_ - 1h - 1ns, false, false},
      {".13.wav.tmp-Zz9900", now_ - 40 * kDay, false, false},
      {".14.wav.tmp-x1y2z3", now_ - 59min, false, true},  // being written
      {".15.wav.tmp-q1w2e3", now_ + 1h, false, true},
      {".16.wav.tmp-exact1", now_ - 1h, false, true},
      {".notes.txt.tmp-a1B2c3", now_ - 40 * kDay, false, true},  // not a recording's
      {".abc.wav.tmp-a1B2c3", now_ - 40 * kDay, false, true},
      {".17.WAV.tmp-a1B2c3", now_ - 40 * kDay, false, true},
      {".18.wav.tmp-short", now_ - 40 * kDay, false, true},  // not the writer's naming
      {"19.wav.tmp-a1B2c3", now_ - 40 * kDay, false, true},
      {".20.wav.tmp-DIR123", now_ - 40 * kDay, true, true},
  };
  for (const Entry& e : entries) audio_entry(e.name, e.mtime, e.folder);
  std::filesystem::create_symlink(audio_folder() / "notes.txt",
                                  audio_folder() / ".21.wav.tmp-LINK01");
  audio_entry("notes.txt", now_ - 40 * kDay);

  ASSERT_TRUE(store_->prune_audio(30));
  for (const Entry& e : entries) EXPECT_EQ(in_audio(e.name), e.stays) << e.name;
  EXPECT_TRUE(in_audio(".21.wav.tmp-LINK01"));
  EXPECT_TRUE(in_audio("notes.txt"));

  // Releasing every recording leaves the one being written alone all the same.
  ASSERT_TRUE(store_->prune_audio(0));
  EXPECT_TRUE(in_audio(".14.wav.tmp-x1y2z3"));
}

TEST_F(AudioRetentionTest, ZeroDaysReleasesEveryRecording) {
  const std::int64_t id = row_created_at(now_ - 1ms, "1.wav");
  audio_entry("1.wav", now_ - 1ns);
  audio_entry("same-instant.wav", now_);
  auto released = store_->prune_audio(0);
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, 1u);
  EXPECT_EQ(audio_path_of(id), std::nullopt);
  EXPECT_FALSE(in_audio("1.wav"));
  EXPECT_TRUE(in_audio("same-instant.wav"));  // an age of zero is not older than zero
}

TEST_F(AudioRetentionTest, HugeRetentionIsClampedNotWrapped) {
  const std::int64_t id = row_created_at(now_ - 47h, "kept.wav");
  audio_entry("kept.wav", now_ - 47h);
  audio_entry("ancient.wav", now_ - 36500 * kDay - 1s);
  RecordingEventSink events;
  run_prune_audio_pass(*store_, UINT64_MAX, events);
  EXPECT_EQ(audio_path_of(id), "kept.wav");
  EXPECT_TRUE(in_audio("kept.wav"));
  EXPECT_FALSE(in_audio("ancient.wav"));  // older than the longest retention
  ASSERT_TRUE(store_->prune_audio(INT64_MAX));
  EXPECT_TRUE(in_audio("kept.wav"));
  EXPECT_TRUE(events.events().empty());
}

TEST_F(AudioRetentionTest, MissingAudioFolderSkipsTheSweep) {
  const std::int64_t id = row_created_at(now_ - 3 * kDay, "x.wav");
  std::filesystem::remove_all(audio_folder());
  auto released = store_->prune_audio(1);
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, 1u);
  EXPECT_EQ(audio_path_of(id), std::nullopt);
}

TEST_F(AudioRetentionTest, PassReportsWhatItDid) {
  RecordingEventSink events;

  row_created_at(now_ - 3 * kDay, "x.wav");
  testing::internal::CaptureStdout();
  run_prune_audio_pass(*store_, 0, events);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Velmora Ondrel pruned 1 expired audio file(s)\n");
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "velmora-ondrel://history-updated");
  EXPECT_EQ(events.events()[0].payload, "null");
  EXPECT_EQ(events.events()[0].window, "");

  events.clear();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run_prune_audio_pass(*store_, 2, events);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(events.events().empty());

  exec_raw("DROP TABLE transcripts;");
  testing::internal::CaptureStderr();
  run_prune_audio_pass(*store_, 2, events);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Velmora Ondrel audio prune: no such table: transcripts\n");
  EXPECT_TRUE(events.events().empty());
}

// Sleeps in virtual time: each sleep is recorded, moves the store's clock on and may run a check;
// the third sleep ends the loop.
class VirtualClock : public Clock {
 public:
  VirtualClock(UtcTime& wall, std::stop_source& stop, std::function<void(int)> on_sleep)
      : wall_(wall), stop_(stop), on_sleep_(std::move(on_sleep)) {}
  SteadyTime steady_now() const override { return SteadyTime{}; }
  UtcTime wall_now() const override { return wall_; }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    sleeps.push_back(duration);
    on_sleep_(static_cast<int>(sleeps.size()));
    wall_ += duration;
    if (sleeps.size() == 3) stop_.request_stop();
  }
  mutable std::vector<std::chrono::nanoseconds> sleeps;

 private:
  UtcTime& wall_;
  std::stop_source& stop_;
  std::function<void(int)> on_sleep_;
};

TEST_F(AudioRetentionTest, LoopSleepsSixHoursBeforeEveryPass) {
  // Created 20 h before the start: expires in the first pass (retention 0 counts as 1 day).
  const std::int64_t id = row_created_at(now_ - 20h, "x.wav");
  RecordingEventSink events;
  std::stop_source stop;
  std::optional<std::string> path_at_first_sleep;
  VirtualClock clock(now_, stop, [&](int sleep) {
    if (sleep == 1) path_at_first_sleep = audio_path_of(id);
  });
  int setting_reads = 0;
  std::thread loop([&] {
    prune_audio_loop(
        *store_, [&] { return ++setting_reads, std::uint64_t{0}; }, events, clock,
        stop.get_token());
  });
  loop.join();

  EXPECT_EQ(path_at_first_sleep, "x.wav");  // nothing is pruned before the first sleep
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::nanoseconds>(3, 21600s));
  EXPECT_EQ(setting_reads, 2);  // read afresh on every pass
  EXPECT_EQ(audio_path_of(id), std::nullopt);
  EXPECT_EQ(events.names(), std::vector<std::string>{"velmora-ondrel://history-updated"});
}

}  // namespace
}  // namespace vo::test

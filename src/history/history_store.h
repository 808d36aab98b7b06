#pragma once
// The history of dictations: the SQLite file history.db in the data folder (table `transcripts`)
// and, beside it, the folder `audio` with the kept recordings ("<id>.wav").
//
// One connection behind one lock. Every operation takes the lock, prepares and runs its own
// statement with positional parameters and releases the lock before it returns; the lock is never
// held while a file is written or removed (the per-row `canRetry` test of a listing apart), and
// never together with another lock of this subsystem. All operations may be called from any
// thread. The data folder is resolved anew by every operation that needs a path.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/time_text.h"
#include "history/private_files.h"
#include "history/sqlite.h"
#include "settings/shared_records.h"

namespace vo {

// Where the data folder is right now (normally a call of `data_dir`).
using DataFolderSource = std::function<std::filesystem::path()>;
// The current wall-clock time (normally `utc_now`).
using WallClock = std::function<UtcTime()>;

inline constexpr std::string_view kHistoryFileName = "history.db";
inline constexpr std::string_view kAudioFolderName = "audio";

// The values of one new row. Absent optionals are stored as NULL, an absent polish cost as 0.
struct NewTranscript {
  std::string text;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> model;
  std::optional<std::string> language;
  std::optional<std::string> source;
  std::optional<std::int64_t> bytes;
  std::string status;
  std::optional<std::string> error;
  std::optional<std::string> audio_file_name;
  std::optional<double> polish_cost_usd;
};

class HistoryStore {
 public:
  struct Options {
    DataFolderSource data_folder;  // required; normally a call of data_dir
    WallClock clock = utc_now;
  };

  // Creates the data and audio folders, opens (or creates) history.db and brings its schema up to
  // date. Only reads the table's column list: the rows are never scanned.
  static Result<std::unique_ptr<HistoryStore>> open(Options options);

  Result<std::int64_t> insert(const NewTranscript& row);
  // Newest first. The search is trimmed; blank or absent means every row. "%" and "_" in it act
  // as LIKE wildcards. The limit is clamped to 1..100, a negative offset becomes 0.
  Result<std::vector<TranscriptRow>> list_page(std::optional<std::string_view> search,
                                               std::int64_t limit, std::int64_t offset);
  Result<std::int64_t> count(std::optional<std::string_view> search);
  Result<std::optional<TranscriptRow>> get(std::int64_t id);
  Result<std::optional<std::string>> last_ok_text();
  // The full path of the row's recording when the row names one; the file is not looked at.
  Result<std::optional<std::filesystem::path>> audio_path(std::int64_t id);
  Status set_audio_path(std::int64_t id, std::optional<std::string_view> file_name);
  Status set_error(std::int64_t id, std::string_view error);
  // Fails with "Not found" when no row has the id.
  Status update_text(std::int64_t id, std::string_view text);
  // Keeps the stored model when `model` is absent.
  Status complete_retry(std::int64_t id, std::string_view text,
                        std::optional<std::string_view> model);
  // Deletes the row, then its recording; a missing id succeeds.
  Status delete_entry(std::int64_t id);

  // Releases the recordings of rows older than `days` (clamped to 0..kMaxRetentionDays) and sweeps
  // ".wav" files older than that from the audio folder. Returns the number of rows released.
  Result<std::uint32_t> prune_audio(std::int64_t days);

  // The usage page's figures by the local calendar (the process's time zone), at the store's clock.
  Result<UsageStats> usage_stats();

  std::filesystem::path data_folder() const { return options_.data_folder(); }
  std::filesystem::path audio_folder() const { return options_.data_folder() / kAudioFolderName; }
  UtcTime now() const { return options_.clock(); }

 private:
  // Runs `body(db)` under the connection's lock. A holder that leaves by an exception marks the
  // lock broken, and every later operation then fails instead of trusting a half-done state.
  template <typename Body>
  auto locked(Body&& body) -> decltype(body(std::declval<sqlite::Database&>())) {
    std::lock_guard lock(mutex_);
    if (poisoned_.load()) return fail(std::string(kPoisonedLock));
    const PoisonOnUnwind mark(poisoned_);
    return body(db_);
  }

  class PoisonOnUnwind {
   public:
    explicit PoisonOnUnwind(std::atomic<bool>& flag)
        : flag_(flag), exceptions_at_entry_(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) flag_.store(true);
    }
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

   private:
    std::atomic<bool>& flag_;
    int exceptions_at_entry_;
  };

  static constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

  HistoryStore(Options options, sqlite::Database db);
  Result<TranscriptRow> row_to_record(const sqlite::Statement& statement,
                                      FolderProbe& audio_folder);

  Options options_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  sqlite::Database db_;
};

// The longest retention the prune computes with (100 years). A larger setting would overflow
// the cut-off computation and, wrapped, release every kept recording.
inline constexpr std::int64_t kMaxRetentionDays = 36500;

// The days to pass to prune_audio for the `audioRetentionDays` setting: at least 1, at most
// kMaxRetentionDays.
std::int64_t retention_days_for_prune(std::uint64_t audio_retention_days);

}  // namespace vo

#include "history/audio_retention.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "common/atomic_file.h"
#include "common/log.h"
#include "common/threads.h"
#include "history/history_updated.h"
#include "history/private_files.h"

namespace vo {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

constexpr std::string_view kSelectExpiredAudio =
    "SELECT id, audio_path FROM transcripts\n"
    "WHERE audio_path IS NOT NULL AND audio_path != ''\n"
    "AND created_at < ?1";

constexpr std::string_view kSweptExtension = "wav";

// A recording's temporary (".<id>.wav.tmp-XXXXXX") older than this was left by a write that was
// killed; one being written now is seconds old at most.
constexpr std::chrono::hours kStaleTemporaryAge{1};

struct KeptRecording {
  std::int64_t id = 0;
  std::string file_name;
};

// The file name's extension as a path library sees it: the part after the last dot, none when
// there is no dot or the only dot starts the name (".wav" has none, "a.wav" and "..wav" do).
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Whether the name is that of a recording's temporary: the atomic writer's naming for a target
// "<decimal id>.wav".
bool is_recording_temporary(std::string_view name) {
  const std::optional<std::string_view> target = stale_temporary_target(name);
  if (!target || !target->ends_with(".wav")) return false;
  const std::string_view id = target->substr(0, target->size() - 4);
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t nanoseconds_since_epoch(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Closes a listed folder when the sweep ends.
struct FolderListing {
  DIR* dir = nullptr;
  ~FolderListing() {
    if (dir != nullptr) ::closedir(dir);
  }
};

}  // namespace

void sweep_expired_audio_files(const std::filesystem::path& audio_folder, UtcTime now,
                               std::chrono::nanoseconds retention) {
  FolderListing listing{::opendir(audio_folder.c_str())};
  if (listing.dir == nullptr) return;
  const int folder_fd = ::dirfd(listing.dir);
  const std::int64_t now_ns = now.time_since_epoch().count();
  const std::int64_t stale_temporary_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kStaleTemporaryAge).count();
  while (const struct dirent* entry = ::readdir(listing.dir)) {
    const std::string_view name(entry->d_name);
    const bool recording = extension_of(name) == kSweptExtension;
    if (!recording && !is_recording_temporary(name)) continue;
    struct stat info {};
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only regular files: a folder or a link that happens to end in ".wav" is not a recording.
    if (!S_ISREG(info.st_mode)) continue;
    const std::int64_t age_ns = now_ns - nanoseconds_since_epoch(info.st_mtim);
    if (age_ns > (recording ? retention.count() : stale_temporary_ns)) {
      ::unlinkat(folder_fd, entry->d_name, 0);
    }
  }
}

Result<std::uint32_t> HistoryStore::prune_audio(std::int64_t days) {
  const std::int64_t kept_days = std::clamp<std::int64_t>(days, 0, kMaxRetentionDays);
  const std::chrono::seconds retention(kept_days * kSecondsPerDay);
  const UtcTime now_time = now();
  const std::string cutoff = format_rfc3339_utc(now_time - retention);

  auto expired = locked([&](sqlite::Database& db) -> Result<std::vector<KeptRecording>> {
    auto statement = db.prepare(kSelectExpiredAudio);
    if (!statement) return fail(std::move(statement.error()));
    if (auto b = statement->bind(1, std::string_view(cutoff)); !b) return fail(b.error());
    std::vector<KeptRecording> rows;
    for (;;) {
      auto row = statement->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) break;
      auto id = statement->read_int64(0);
      if (!id) return fail(std::move(id.error()));
      auto name = statement->read_text(1);
      if (!name) return fail(std::move(name.error()));
      rows.push_back({*id, std::move(*name)});
    }
    return rows;
  });
  if (!expired) return fail(std::move(expired.error()));

  const std::filesystem::path audio = audio_folder();
  std::uint32_t released = 0;
  for (const KeptRecording& recording : *expired) {
    const std::filesystem::path file = audio / recording.file_name;
    if (is_regular_file_no_follow(file)) remove_file_quietly(file);
    if (auto cleared = set_audio_path(recording.id, std::nullopt); !cleared)
      return fail(cleared.error());
    if (released < UINT32_MAX) ++released;
  }

  sweep_expired_audio_files(audio, now_time, retention);
  return released;
}

std::uint32_t prune_expired_audio(HistoryStore& store, std::uint64_t audio_retention_days) {
  const auto released = store.prune_audio(retention_days_for_prune(audio_retention_days));
  if (!released) {
    log_error("Velmora Ondrel audio prune: {}", released.error());
    return 0;
  }
  if (*released > 0) log_info("Velmora Ondrel pruned {} expired audio file(s)", *released);
  return *released;
}

void run_prune_audio_pass(HistoryStore& store, std::uint64_t audio_retention_days,
                          EventSink& events) {
  if (prune_expired_audio(store, audio_retention_days) > 0) notify_history_updated(events);
}

void prune_audio_loop(HistoryStore& store, const RetentionDaysSetting& retention_days,
                      EventSink& events, const Clock& clock, std::stop_token stop) {
  // The start-up prune covers the start, so the first pass waits a whole interval.
  while (!stop.stop_requested()) {
    clock.sleep_for(kPruneAudioInterval);
    if (stop.stop_requested()) return;
    run_prune_audio_pass(store, retention_days(), events);
  }
}

Status start_prune_audio_loop(std::shared_ptr<HistoryStore> store,
                              RetentionDaysSetting retention_days,
                              std::shared_ptr<EventSink> events,
                              std::shared_ptr<const Clock> clock) {
  return start_detached_thread(
      "prune-audio", [store = std::move(store), retention_days = std::move(retention_days),
                      events = std::move(events), clock = std::move(clock)] {
        prune_audio_loop(*store, retention_days, *events, *clock);
      });
}

}  // namespace vo

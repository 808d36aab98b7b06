#pragma once
// Retention of the kept recordings: `HistoryStore::prune_audio` (history_store.h) releases what is
// older than the retention period, and the loop below runs it every six hours.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

#include "common/result.h"
#include "common/time_text.h"
#include "history/history_store.h"
#include "platform/clock.h"
#include "platform/event_sink.h"

namespace vo {

inline constexpr std::chrono::seconds kPruneAudioInterval{21600};

// Reads the `audioRetentionDays` setting from the current settings (taking and releasing the
// settings lock inside).
using RetentionDaysSetting = std::function<std::uint64_t()>;

// Removes every regular file named "*.wav" in `audio_folder` whose last write lies strictly more
// than `retention` before `now`, and every recording's temporary (".<id>.wav.tmp-XXXXXX", left by
// a write that was killed) last written more than an hour before `now`, whatever `retention`.
// Folders, links, other names and files dated in the future stay. A folder that cannot be listed
// is skipped; removal errors are ignored.
void sweep_expired_audio_files(const std::filesystem::path& audio_folder, UtcTime now,
                               std::chrono::nanoseconds retention);

// One pass of the loop: prunes with the setting (0 counts as 1), prints the outcome and, when
// recordings were released, notifies the windows.
// Releases the recordings older than the setting allows (0 counts as 1) and prints the outcome;
// how many it released.
std::uint32_t prune_expired_audio(HistoryStore& store, std::uint64_t audio_retention_days);

void run_prune_audio_pass(HistoryStore& store, std::uint64_t audio_retention_days,
                          EventSink& events);

// The loop body: sleeps six hours, then runs one pass, for ever. `stop` exists for tests; the
// application never requests it.
void prune_audio_loop(HistoryStore& store, const RetentionDaysSetting& retention_days,
                      EventSink& events, const Clock& clock, std::stop_token stop = {});

// Starts prune_audio_loop on its own detached thread "prune-audio". Fails only when the thread
// cannot be created.
Status start_prune_audio_loop(std::shared_ptr<HistoryStore> store,
                              RetentionDaysSetting retention_days,
                              std::shared_ptr<EventSink> events,
                              std::shared_ptr<const Clock> clock);

}  // namespace vo

/*
 * Turns a finished take into a history row and, when asked, a WAV file tied to that row by its id,
 * then sends the history notice. The row goes first because the id from its insert names the file;
 * the file is written next, and its name is stored in the row last. The same work can run on the
 * caller's thread or on a detached one, where a process-wide counter tells how many saves are
 * still pending.
 */
#include "history/save_dictation.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "history/history_updated.h"
#include "history/private_files.h"
#include "speech/upload/wav.h"

namespace vo {

namespace {

constexpr std::string_view kSourceHandsFree = "handsfree";
constexpr std::string_view kSourcePushToTalk = "ptt";
constexpr std::string_view kRowNotSaved = "Not saved to History: {}";
constexpr std::string_view kRecordingNotKept = "Saved to History without its recording: {}";

// Raised before the thread is started and lowered at the end of its body, or by the starter when
// no thread came up.
std::atomic<std::size_t> saves_running{0};

// The columns are signed; no real take comes near the limit, but it must not wrap.
std::int64_t to_column(std::uint64_t value) {
  // A value above 2^63 - 1 is stored as 2^63 - 1; a plain cast would turn 2^63 into a negative
  // number.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(value, kMax));
}

}  // namespace

std::string audio_file_name(std::int64_t id) {
  return fmt::format("{}.wav", id);
}

Status save_to_history(HistoryStore& store, EventSink& events, const HistorySave& save) {
  NewTranscript row;
  row.text = save.text;
  row.duration_ms = to_column(save.duration_ms);
  row.model = save.model;
  row.language = save.language;
  row.source = std::string(save.hands_free ? kSourceHandsFree : kSourcePushToTalk);
  row.bytes = to_column(save.upload_bytes);
  row.status = save.status;
  row.error = save.error;
  row.polish_cost_usd = save.polish_cost_usd;

  // A failure is kept here instead of returned at once, so that the notice at the end is still
  // sent.
  Status saved = ok();
  const auto id = store.insert(row);
  if (!id) {
    log_error("History: the dictation was not saved: {}", id.error());
    saved = fail(fmt::format(fmt::runtime(kRowNotSaved), id.error()));
  } else if (*id > 0 && save.keep_audio) {
    // Encoding and storing share one Status, so either reason ends in the same message; the
    // inserted row stays.
    Status kept = [&]() -> Status {
      const auto wav = encode_wav(save.take.samples, save.take.sample_rate);
      if (!wav) return fail(wav.error());
      return save_history_audio(store, *id, *wav, true);
    }();
    if (!kept) {
      log_error("History: the recording of dictation {} was not kept: {}", *id, kept.error());
      saved = fail(fmt::format(fmt::runtime(kRecordingNotKept), kept.error()));
    }
  }
  notify_history_updated(events);
  return saved;
}

Status save_history_audio(HistoryStore& store, std::int64_t id, std::span<const std::uint8_t> wav,
                          bool keep) {
  if (!keep || id <= 0) return ok();
  const std::filesystem::path folder = store.audio_folder();
  if (auto made = create_private_folders(folder); !made) return made;
  const std::string name = audio_file_name(id);
  if (auto written = write_private_file(folder / name, wav); !written) return written;
  // The file exists before the row names it, so a prune never meets a name without its file.
  return store.set_audio_path(id, name);
}

Status start_save_to_history(std::shared_ptr<HistoryStore> store, std::shared_ptr<EventSink> events,
                             HistorySave save, HistorySaveFailed on_failure) {
  // Counted before the thread exists: if the thread did the counting, the count could still read
  // zero right after this function returns.
  ++saves_running;
  Status started = start_detached_thread(
      "history-save", [store = std::move(store), events = std::move(events), save = std::move(save),
                       on_failure = std::move(on_failure)]() mutable {
        Status saved = save_to_history(*store, *events, save);
        if (!saved && on_failure) on_failure(std::move(saved.error()));
        // What the save holds goes before it counts as ended.
        store.reset();
        events.reset();
        on_failure = nullptr;
        --saves_running;
      });
  // The body did not run, so its own decrement did not either.
  if (!started) --saves_running;
  return started;
}

std::size_t history_saves_running() {
  return saves_running.load();
}

}  // namespace vo

#pragma once
// Saving a finished take: its history row, its recording when it is to be kept (so that it can be
// transcribed again later) and the notice to the windows that the history changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "history/history_store.h"
#include "platform/event_sink.h"
#include "speech/capture/recorder.h"

namespace vo {

// Everything one save needs, filled by the processing pipeline from its settings snapshot.
struct HistorySave {
  std::string text;  // as delivered; empty for a failed or cancelled take
  std::uint64_t duration_ms = 0;
  std::string model;
  std::string language;
  bool hands_free = false;  // how the recording was started: stored as "handsfree", else "ptt"
  std::uint64_t upload_bytes = 0;
  std::string status;  // "ok", "error", "empty" or "cancelled"
  std::optional<std::string> error;
  RecordedAudio take;       // its samples and sample rate become the kept WAV file
  bool keep_audio = false;  // the keepAudio setting; always false for a cancelled take
  double polish_cost_usd = 0.0;
};

// The file name of a row's recording in the audio folder: "<id>.wav".
std::string audio_file_name(std::int64_t id);

// Inserts the row, keeps the recording when asked, then notifies the windows whatever happened.
// A failure is answered for the user to read, with the system's reason: "Not saved to History:
// {reason}" when the row is missing, "Saved to History without its recording: {reason}" when
// the row has no recording to retry from.
Status save_to_history(HistoryStore& store, EventSink& events, const HistorySave& save);

// Writes "<id>.wav" into the audio folder and names it in the row; does nothing (and succeeds)
// unless `keep` is true and the id is positive. A failure is the step's own reason.
Status save_history_audio(HistoryStore& store, std::int64_t id, std::span<const std::uint8_t> wav,
                          bool keep);

// Called on the save's thread with the failure of save_to_history.
using HistorySaveFailed = std::function<void(std::string message)>;

// Runs save_to_history on its own detached thread "history-save", then `on_failure` (when given)
// if it failed. Fails only when the thread cannot be created.
Status start_save_to_history(std::shared_ptr<HistoryStore> store, std::shared_ptr<EventSink> events,
                             HistorySave save, HistorySaveFailed on_failure = {});

// The saves started by start_save_to_history that have not ended yet (their `on_failure`
// included), in this process: what an owner of the store or the windows waits for before it
// lets them go.
std::size_t history_saves_running();

}  // namespace vo

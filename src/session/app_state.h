#pragma once
// The one process-wide application state. Start-up builds it once from the loaded settings and
// the opened history store; every thread reaches it through the ApplicationHandle.
//
// Every field has its own guard (its lock, or it is atomic); a lock is held only to read or
// replace its field and never across a wait or a sleep, with one exception: the recorder slot,
// which the recording start holds while the microphone opens (up to 600 ms). The recorder slot is
// the outermost lock: while it is held the recording's sample buffer, `config`, `live_session`
// (and the chunk queue's own lock), `ptt_pressed_at`, `phase`, `status` and `record_source` may
// be taken, briefly and one at a time. Nothing takes the recorder slot while holding another lock
// of this state. The only other nesting: `last_transcript` may be held while the history store is
// queried. All other locks are taken one at a time, but for the observers of `config`: the record's
// announcement lock is held while they run, and they take only locks of their own (the dictation
// dictionary's); and for the writers' turn of `config`, which a writer of the settings takes
// before any other lock and holds across the settings file's write.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/hub/bridge_hub.h"
#include "platform/clock.h"
#include "session/guarded.h"
#include "session/processing_gate.h"
#include "session/settings_record.h"
#include "settings/app_config.h"
#include "settings/shared_records.h"
#include "speech/capture/recorder.h"
#include "text/spelling/dictation_dictionary.h"

namespace vo {

class HistoryStore;
class LiveChunkQueue;

// How the current recording was started.
enum class RecordSource { PushToTalk, HandsFree };

// "ptt" or "handsfree".
std::string_view record_source_text(RecordSource source);

struct AppState {
  // Creates the cancel flag, the free processing gate, the status {"idle", "Ready", none}, the
  // bridge hub (on `clock`) and the dictation dictionary (loading with `loader`, which follows the
  // settings from now on), and takes the settings and the store.
  AppState(AppConfig settings, std::shared_ptr<HistoryStore> store,
           std::shared_ptr<const Clock> clock,
           DictationDictionary::Loader loader = load_installed_spelling_dictionary);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Set by a cancel, cleared when a recording begins and by a retry; polled by processing.
  std::shared_ptr<std::atomic<bool>> cancel_requested;
  // Held by a take's processing and by a retry for the whole of their work.
  std::shared_ptr<ProcessingGate> processing_gate;
  std::shared_ptr<BridgeHub> bridge_hub;
  // The spelling dictionary of the dictation language, prepared as `config` changes.
  std::shared_ptr<DictationDictionary> dictation_dictionary;
  // Readers copy the whole record under the lock and work on the copy.
  SettingsRecord config;
  RecorderSlot recording;
  // The history store has a lock of its own.
  std::shared_ptr<HistoryStore> history;
  Guarded<std::optional<std::string>> last_transcript;
  Guarded<OverlayState> status;
  // Incremented at every recording start; each recording's threads compare their copy with it.
  std::atomic<std::uint64_t> session_id{0};
  Guarded<std::optional<Clock::SteadyTime>> ptt_pressed_at;
  Guarded<std::shared_ptr<LiveChunkQueue>> live_session;
  Guarded<Phase> phase{Phase::Idle};
  Guarded<std::optional<RecordSource>> record_source;
  std::atomic<bool> countdown_shown{false};
};

}  // namespace vo

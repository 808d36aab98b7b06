#pragma once
// The processing of one finished take: from the end of its recording to its text delivered, its
// feedback shown and its records written.

#include <cstdint>
#include <memory>

#include "session/app_state.h"
#include "session/application_handle.h"
#include "speech/capture/recorder.h"
#include "speech/live/live_chunk_queue.h"

namespace vo {

// What the stop of a recording hands its processing.
struct TakeHandoff {
  RecordedAudio take;  // the whole take at 16 kHz, not encoded
  RecordSource source;
  std::uint64_t session_id;  // `AppState.session_id` of the recording
  // The recording's live chunks; none when live transcription did not run.
  std::shared_ptr<LiveChunkQueue> live_queue;
  TailChunk tail;
};

// Runs the whole processing on the calling thread and returns when it is done: waits for the
// processing gate, transcribes, cleans and polishes, delivers, shows the outcome and writes the
// metric line and the history row (the row on a thread of its own, not waited for).
void process_dictation(ApplicationHandle app, TakeHandoff handoff);

}  // namespace vo

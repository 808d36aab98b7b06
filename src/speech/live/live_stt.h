#pragma once
// Live chunked transcription: while a dictation records, every 8 s of audio is already sent to
// the transcription service as a chunk, so that after the stop only the tail remains to be sent.
//
//   start_live_session        at each recording start: a new queue and its pump
//   run_live_session          the pump: every 180 ms, cut at most one chunk and start its task
//   transcribe_chunk          one chunk (or the tail) into its slot's result
//   finish_live_transcription after the stop: the tail, the wait for every slot, the join, or
//                             the fallback to one request for the whole take
//   transcribe_take           one request for a whole take
//
// The pump and every chunk task run on detached threads of their own ("vo-live-pump",
// "vo-live-chunk"), never on a thread that a finish is waiting on, so a finish can always see its
// chunks complete. The application state reaches this code through `LiveSessionHost`, time and
// the request through `LiveServices`, so tests run all of it on doubles and in virtual time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/clock.h"
#include "settings/app_config.h"
#include "speech/capture/recorder.h"
#include "speech/live/growing_chunk.h"
#include "speech/live/live_chunk_queue.h"
#include "speech/transcribe/stt.h"

namespace vo {

inline constexpr std::string_view kTranscriptionCancelled = "Cancelled";
inline constexpr std::string_view kLiveTranscriptionTimedOut = "Live transcription timed out";

// The transcription stage's result for one dictation, from the live chunks or the whole take.
struct TakeTranscription {
  // Whole take: the seconds a verbose reply reported. Live: the billed seconds, the audio of all
  // slots (lead-ins included) / 1000.
  std::optional<double> duration_s;
  std::string model;                 // the model setting used
  std::optional<std::string> text;   // present exactly when ok
  std::optional<std::string> error;  // present exactly when not ok
  bool ok = false;
  std::uint64_t encode_ms = 0;     // whole take: its encoding; live: the last slot's (the tail's)
  std::uint64_t audio_ms = 0;      // whole take: the trimmed take; live: the sum over the slots
  std::uint64_t upload_bytes = 0;  // whole take: the encoded take; live: the sum over the slots

  bool operator==(const TakeTranscription&) const = default;
};

// One transcription request. Called from several threads at once.
using Transcriber = std::function<Result<TranscriptionOutcome>(const TranscriptionRequest&)>;
// The transcription prompt from a settings snapshot and the editor's context terms.
using ContextPromptBuilder =
    std::function<std::string(const AppConfig&, const std::vector<std::string>&)>;

// What live transcription runs on; all three are required.
struct LiveServices {
  std::shared_ptr<const Clock> clock;  // the pump's and the finish's sleeps, encode timings
  Transcriber transcribe;
  ContextPromptBuilder build_prompt;
};

// `transcribe_audio` through the process's shared HTTP client.
Transcriber shared_client_transcriber();

// The parts of the application state that the pump reads. Every call takes the field's own lock
// briefly (or reads an atomic) and may come from the pump's thread at any time.
class LiveSessionHost {
 public:
  virtual ~LiveSessionHost() = default;
  // A copy of the settings record.
  virtual AppConfig settings_snapshot() const = 0;
  // The editor's context terms for the prompt.
  virtual std::vector<std::string> context_terms() const = 0;
  virtual bool cancel_requested() const = 0;
  virtual std::uint64_t current_session_id() const = 0;
  virtual bool is_recording_phase() const = 0;
  // Runs `visit` with the recorder slot locked. `visit` only reads the buffer's length and copies
  // samples; it never waits.
  virtual void with_recorder_slot(
      const std::function<void(const std::optional<Recording>&)>& visit) = 0;
  // Stores the queue as the current live session; the previous one is released.
  virtual void replace_live_session(std::shared_ptr<LiveChunkQueue> queue) = 0;
};

// Everything one chunk task needs, owned by the task.
struct ChunkJob {
  std::string api_key;
  std::string model;
  std::string language;
  std::string prompt;
  std::vector<float> samples;  // at the microphone's rate
  std::uint32_t sample_rate = 0;
  bool trim_start = false;  // only the chunk that begins at sample 0
  bool trim_end = false;    // only the tail
  std::shared_ptr<LiveChunkQueue> queue;
  std::uint64_t slot = 0;
  // The chunk's early encoding, when it was encoded while it grew; none: encoded at once.
  std::shared_ptr<GrowingChunk> growing;
};

// Creates the queue of the dictation numbered `session_id`, stores it through the host and starts
// the pump on its own detached thread.
void start_live_session(std::shared_ptr<LiveSessionHost> host, std::uint64_t session_id,
                        LiveServices services);

// The pump; besides cutting the chunks it feeds the chunk after the last cut to its early
// encoding (see GrowingChunk). Returns once the recording is over for it (cancel, a newer session,
// a phase other than recording, or an empty recorder slot). It never closes the queue.
void run_live_session(std::shared_ptr<LiveSessionHost> host, std::shared_ptr<LiveChunkQueue> queue,
                      LiveServices services);

// Resamples, trims, encodes and transcribes the chunk on the calling thread and stores exactly
// one result into its slot.
void transcribe_chunk(ChunkJob job, const LiveServices& services);
// The same on a detached thread of its own. When no thread can be made, the slot gets the error
// "failed to spawn thread" so that the finish falls back to the whole take.
void spawn_transcribe_chunk(ChunkJob job, LiveServices services);

// After the stop of a live recording: sends the tail (finishing the encoding the pump began while
// it grew), waits for every slot (woken by each result, the cancel flag checked every 20 ms, at
// most 180 s), and joins the texts. A failed chunk or the time limit falls back to transcribe_take;
// the cancel flag ends the stage with "Cancelled". `take` is the whole recording at 16 kHz.
TakeTranscription finish_live_transcription(std::shared_ptr<LiveChunkQueue> queue, TailChunk tail,
                                            const AppConfig& settings,
                                            const std::vector<std::string>& context_terms,
                                            const RecordedAudio& take,
                                            const std::atomic<bool>& cancel_requested,
                                            const LiveServices& services);

// One request for the whole take (trimmed at both ends). A `prior_error` of exactly "Cancelled"
// answers "Cancelled" at once; any other is ignored.
TakeTranscription transcribe_take(std::optional<std::string_view> prior_error,
                                  const AppConfig& settings,
                                  const std::vector<std::string>& context_terms,
                                  const RecordedAudio& take, const LiveServices& services);

}  // namespace vo

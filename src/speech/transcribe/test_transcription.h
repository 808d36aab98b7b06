#pragma once
// The settings page's test of the transcription setup: three seconds from the default microphone,
// sent with the current settings, and the transcript exactly as the request accepted it. Nothing
// else happens: no clean-up, polish, delivery, history, metrics, status or cue, and no wait for
// the processing gate.

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "settings/app_config.h"
#include "speech/capture/recorder.h"
#include "speech/live/live_stt.h"

namespace vo {

// A timed recording encoded for upload (record_for_seconds).
using TimedRecorder = std::function<Result<RecordedAudio>(std::string_view device, float seconds)>;
// The vocabulary prompt of a settings record (empty unless `vocabInPrompt` is on).
using VocabPromptBuilder = std::function<std::string(const AppConfig&)>;

struct TestTranscriptionServices {
  TimedRecorder record;
  Transcriber transcribe;
  VocabPromptBuilder build_prompt;
};

// Records on a worker thread of its own and waits for it, then transcribes the whole take (not
// trimmed). `settings` is the caller's copy of the settings record. The result is the accepted
// text, or the recorder's, the worker's or the request's failure text.
Result<std::string> test_transcription(const AppConfig& settings,
                                       const TestTranscriptionServices& services);

}  // namespace vo

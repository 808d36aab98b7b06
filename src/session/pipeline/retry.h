#pragma once
// Transcribing again the audio saved with a history entry, delivered like a fresh dictation.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "session/application_handle.h"

namespace vo {

// Runs on the calling thread and returns when done: the cleaned new text, or the message of the
// guard or transcription that failed. Waits for the processing gate.
Result<std::string> retry_transcript(const ApplicationHandle& app, std::int64_t id);

}  // namespace vo

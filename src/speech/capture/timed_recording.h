#pragma once
// Recordings that are not dictations: the timed takes of the microphone test and the test
// transcription, and the pre-warm that opens the microphone once shortly after start-up so the
// first dictation does not pay the device's first-open delay.

#include <string>
#include <string_view>

#include "speech/capture/recorder.h"

namespace vo {

// Records `device_name` (empty or unknown: the default device) for `seconds` on a slot of its
// own and returns the take encoded for upload. Errors: those of start_recording, and the WAV
// errors. A negative or non-finite `seconds` records for no time at all.
Result<RecordedAudio> record_for_seconds(std::string_view device_name, float seconds);

// Thread body: waits 5 s, then starts a thread running prewarm_microphone and ends.
void prewarm_microphone_later(std::string device_name);

// Opens the microphone, keeps it 80 ms and discards the take. Every failure is silent.
void prewarm_microphone(std::string device_name);

}  // namespace vo

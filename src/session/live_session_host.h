#pragma once
// The application state as live transcription and the test transcription see it: the speech
// side's `LiveSessionHost` implemented on AppState, the services they run on in the real
// program (the application's clock, the shared HTTP client, the prompt terms), and the entry
// points the dictation and the command dispatcher call.

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "session/application_handle.h"
#include "speech/live/live_stt.h"
#include "speech/transcribe/test_transcription.h"

namespace vo {

std::shared_ptr<LiveSessionHost> make_live_session_host(const ApplicationHandle& app);

// The application's clock, `transcribe_audio` on the shared client and build_context_prompt.
LiveServices live_services(const ApplicationHandle& app);

// A new live session for the dictation numbered `session_id`, right after its recorder started.
void start_live_session(const ApplicationHandle& app, std::uint64_t session_id);

// record_for_seconds, `transcribe_audio` on the shared client and build_vocab_prompt.
TestTranscriptionServices test_transcription_services();

// The command body: copies the settings once and runs the test transcription with them.
Result<std::string> test_transcription(
    const ApplicationHandle& app,
    const TestTranscriptionServices& services = test_transcription_services());

}  // namespace vo

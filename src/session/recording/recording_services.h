#pragma once
// What the recording control hands on to other parts of the program: the feedback cues and the
// output ducking of the speech side, and the processing of a finished take. The real ones are
// in place from the start; tests install recorders in their stead.

#include <cstdint>
#include <functional>
#include <memory>

#include "session/application_handle.h"
#include "session/pipeline/process_dictation.h"
#include "speech/dictation_view.h"
#include "speech/feedback/sounds.h"

namespace vo {

struct RecordingServices {
  std::function<void(CueKind)> play_cue;
  // Plays the start cue shortly after the microphone opened, when the recording still stands.
  std::function<void(std::uint64_t session_id, std::shared_ptr<DictationView>)> schedule_start_cue;
  // Lowers the output shortly after the recording starts.
  std::function<void(std::shared_ptr<DictationView>)> schedule_output_ducking;
  std::function<void()> restore_output_volume;
  std::function<bool()> is_microphone_muted;
  // Runs on the stop handler's thread and returns when the take is done with.
  std::function<void(ApplicationHandle, TakeHandoff)> process_take;
};

// The speech side's cues and ducking, and `process_dictation`.
RecordingServices real_recording_services();

// Replaces the process-wide services; a member left empty takes the real one. Any thread.
void set_recording_services(RecordingServices services);
RecordingServices recording_services();

}  // namespace vo

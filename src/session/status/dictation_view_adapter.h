#pragma once
// The running dictation as the feedback cues and the output ducking see it, on the application
// state. The delayed cue and ducking threads keep the returned view alive while they run.

#include <memory>

#include "session/application_handle.h"
#include "speech/dictation_view.h"

namespace vo {

std::shared_ptr<DictationView> make_dictation_view(const ApplicationHandle& app);

}  // namespace vo

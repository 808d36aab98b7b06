#pragma once
// What the processing of a take and the retry run on besides the application state: the
// transcription request with its clock and prompt, the polish request, the cues and the start of
// the vocabulary watchers. The shell installs them once at setup; tests install doubles.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "session/application_handle.h"
#include "speech/feedback/sounds.h"
#include "speech/live/live_stt.h"
#include "text/learning/vocab_watchers.h"
#include "text/polish/polish.h"

namespace vo {

using Polisher = std::function<Result<PolishResult>(std::string_view api_key, std::string_view text,
                                                    std::string_view system_prompt)>;
using CuePlayer = std::function<void(CueKind)>;
// Starts the watchers that learn from the user's corrections of a delivered text.
using WatcherStarter = std::function<void(std::string delivered)>;

struct PipelineServices {
  LiveServices live;  // the clock of the timings, the transcription request, the context prompt
  Polisher polish;
  CuePlayer play_cue;
  WatcherStarter start_watchers;  // empty: nothing learns from the delivered text
};

// The real program's: `live_services(app)`, `polish_text` and `play_cue` on the shared services,
// and `start_vocab_watchers` with `vocab_host` (null: no watchers).
PipelineServices default_pipeline_services(const ApplicationHandle& app,
                                           std::shared_ptr<VocabWatcherHost> vocab_host);

// Replaces the process-wide services. Until the first call, each use takes the defaults
// without watchers.
void set_pipeline_services(PipelineServices services);
PipelineServices pipeline_services(const ApplicationHandle& app);

}  // namespace vo

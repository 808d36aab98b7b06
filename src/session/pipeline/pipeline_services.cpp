/*
 * A process-wide set of services is kept once installed; until then each request builds the
 * standard set anew without storing it. Callers receive a copy, so a later installation doesn't
 * replace the set a running task already holds.
 */
#include "session/pipeline/pipeline_services.h"

#include <mutex>
#include <optional>
#include <utility>

#include "session/live_session_host.h"
#include "speech/feedback/feedback.h"

namespace vo {
namespace {

std::mutex services_lock;

// Never freed: detached tasks may still read it while the process exits.
std::optional<PipelineServices>& installed() {
  static auto* services = new std::optional<PipelineServices>;
  return *services;
}

}  // namespace

PipelineServices default_pipeline_services(const ApplicationHandle& app,
                                           std::shared_ptr<VocabWatcherHost> vocab_host) {
  PipelineServices services;
  services.live = live_services(app);
  services.polish = [](std::string_view api_key, std::string_view text,
                       std::string_view system_prompt) {
    return polish_text(api_key, text, system_prompt);
  };
  services.play_cue = [](CueKind kind) { play_cue(kind); };
  if (vocab_host) {
    // The callback captures the host pointer and so shares its ownership for as long as the
    // callback exists. Without a host it stays empty, which deliver_text checks before calling.
    services.start_watchers = [host = std::move(vocab_host)](std::string delivered) {
      start_vocab_watchers(host, std::move(delivered));
    };
  }
  return services;
}

void set_pipeline_services(PipelineServices services) {
  std::lock_guard guard(services_lock);
  installed() = std::move(services);
}

PipelineServices pipeline_services(const ApplicationHandle& app) {
  {
    // The inner block releases the lock before the default set is built, so only the check and the
    // copy run under it.
    std::lock_guard guard(services_lock);
    if (installed()) return *installed();
  }
  return default_pipeline_services(app, nullptr);
}

}  // namespace vo

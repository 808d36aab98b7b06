// The live pump: while the recording runs, cuts the next 8 s chunk out of the recorder's buffer
// and hands it to a chunk task of its own.

#include <chrono>
#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "speech/live_stt.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr auto kPumpPeriod = 180ms;
constexpr std::string_view kPumpThreadName = "vo-live-pump";

// A chunk cut from the recording in one pass.
struct CutChunk {
  ChunkRange range;
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

bool recording_is_over(const LiveSessionHost& host, const LiveChunkQueue& queue) {
  return host.cancel_requested() || host.current_session_id() != queue.session_id() ||
         !host.is_recording_phase();
}

// One pass under the recorder slot's lock: reserve at most one chunk and copy its samples before
// the lock is released, so that a stop cannot come between the reservation and its copy. False
// when the slot holds no recording.
bool cut_next_chunk(LiveSessionHost& host, LiveChunkQueue& queue, std::optional<CutChunk>& cut) {
  bool recording = false;
  host.with_recorder_slot([&](const std::optional<Recording>& slot) {
    if (!slot) return;
    recording = true;
    std::uint64_t total = 0;
    {
      std::lock_guard guard(slot->samples->lock);
      total = slot->samples->samples.size();
    }
    const std::uint32_t rate = slot->sample_rate;
    const auto range = queue.reserve_chunk(total, live_chunk_length(rate), live_lead_in(rate));
    if (!range) return;
    cut = CutChunk{*range,
                   snapshot_samples(slot, range->start, range->end).value_or(std::vector<float>{}),
                   rate};
  });
  return recording;
}

}  // namespace

void start_live_session(std::shared_ptr<LiveSessionHost> host, std::uint64_t session_id,
                        LiveServices services) {
  auto queue = std::make_shared<LiveChunkQueue>(session_id);
  host->replace_live_session(queue);
  auto pump = [host, queue, services = std::move(services)] {
    run_live_session(host, queue, services);
  };
  // Without a pump the recording still works: everything then goes into the tail.
  if (!start_detached_thread(std::string(kPumpThreadName), std::move(pump))) {
    log_error("Velmora Ondrel live STT: {}", kSpawnFailedMessage);
  }
}

void run_live_session(std::shared_ptr<LiveSessionHost> host, std::shared_ptr<LiveChunkQueue> queue,
                      LiveServices services) {
  // Fixed for every chunk of this recording, even when the settings or the editor's context
  // change while it records.
  const AppConfig settings = host->settings_snapshot();
  const std::vector<std::string> terms = host->context_terms();
  const std::string prompt = services.build_prompt(settings, terms);

  for (;;) {
    services.clock->sleep_for(kPumpPeriod);
    if (recording_is_over(*host, *queue)) return;
    std::optional<CutChunk> cut;
    if (!cut_next_chunk(*host, *queue, cut)) return;
    if (!cut) continue;
    ChunkJob job;
    job.api_key = settings.apiKey;
    job.model = settings.model;
    job.language = settings.language;
    job.prompt = prompt;
    job.samples = std::move(cut->samples);
    job.sample_rate = cut->sample_rate;
    job.trim_start = cut->range.start == 0;
    job.trim_end = false;
    job.queue = queue;
    job.slot = cut->range.slot;
    spawn_transcribe_chunk(std::move(job), services);
  }
}

}  // namespace vo

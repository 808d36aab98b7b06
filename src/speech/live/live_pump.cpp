// The live pump: while the recording runs, cuts the next 8 s chunk out of the recorder's buffer
// and hands it to a chunk task of its own.

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "speech/live/live_stt.h"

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
  std::shared_ptr<GrowingChunk> growing;  // its early encoding, when it began where it begins
};

// The new samples of the growing chunk taken in one pass.
struct GrowingPiece {
  std::uint64_t from = 0;  // offset in the chunk
  std::vector<float> samples;
};

bool recording_is_over(const LiveSessionHost& host, const LiveChunkQueue& queue) {
  return host.cancel_requested() || host.current_session_id() != queue.session_id() ||
         !host.is_recording_phase();
}

std::uint64_t start_after_cut(std::uint64_t cut, std::uint32_t rate) {
  const std::uint64_t lead_in = live_lead_in(rate);
  return lead_in >= cut ? 0 : cut - lead_in;
}

// What the pump keeps from pass to pass.
struct PumpState {
  // The chunk after the last cut, and the recording buffer it is read from.
  std::shared_ptr<GrowingChunk> growing;
  std::shared_ptr<SampleBuffer> buffer;
  // How many of its samples have been handed to it; counted here, so that the pass never waits
  // for the chunk's own lock while it holds the recorder slot.
  std::uint64_t handed = 0;
};

// One pass under the recorder slot's lock: reserve at most one chunk and copy its samples before
// the lock is released, so that a stop cannot come between the reservation and its copy; then
// copy what is new of the chunk that keeps growing. False when the slot holds no recording.
bool cut_next_chunk(LiveSessionHost& host, LiveChunkQueue& queue, PumpState& state,
                    std::optional<CutChunk>& cut, std::optional<GrowingPiece>& piece) {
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
    if (range) {
      cut = CutChunk{
          *range, snapshot_samples(slot, range->start, range->end).value_or(std::vector<float>{}),
          rate, nullptr};
      if (state.growing && state.growing->start() == range->start) {
        cut->growing = std::move(state.growing);
      }
      state.growing.reset();
    }
    // Only the recording this queue belongs to, and only until its stop closes the queue.
    if (rate == 0 || queue.is_closed()) return;
    if (!state.buffer) state.buffer = slot->samples;
    if (state.buffer != slot->samples) return;
    if (!state.growing) {
      state.growing = std::make_shared<GrowingChunk>(start_after_cut(queue.cut(), rate), rate);
      state.handed = 0;
      queue.set_growing_chunk(state.growing);
    }
    // Never past the chunk's own end: a pump that fell behind cuts the rest at its next passes.
    const std::uint64_t until = std::min(total, queue.cut() + live_chunk_length(rate));
    const std::uint64_t from = state.growing->start() + state.handed;
    if (from >= until) return;
    piece = GrowingPiece{state.handed,
                         snapshot_samples(slot, from, until).value_or(std::vector<float>{})};
    state.handed += piece->samples.size();
  });
  return recording;
}

void start_chunk_task(const AppConfig& settings, const std::string& prompt,
                      const std::shared_ptr<LiveChunkQueue>& queue, CutChunk cut,
                      const LiveServices& services) {
  ChunkJob job;
  job.api_key = settings.apiKey;
  job.model = settings.model;
  job.language = settings.language;
  job.prompt = prompt;
  job.samples = std::move(cut.samples);
  job.sample_rate = cut.sample_rate;
  job.trim_start = cut.range.start == 0;
  job.trim_end = false;
  job.queue = queue;
  job.slot = cut.range.slot;
  job.growing = std::move(cut.growing);
  spawn_transcribe_chunk(std::move(job), services);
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

  PumpState state;
  for (;;) {
    services.clock->sleep_for(kPumpPeriod);
    if (recording_is_over(*host, *queue)) return;
    std::optional<CutChunk> cut;
    std::optional<GrowingPiece> piece;
    if (!cut_next_chunk(*host, *queue, state, cut, piece)) return;
    if (cut) start_chunk_task(settings, prompt, queue, std::move(*cut), services);
    // Encoding work, outside every lock; a stop meanwhile finds the piece taken or not yet.
    if (piece) state.growing->add(piece->from, piece->samples);
  }
}

}  // namespace vo

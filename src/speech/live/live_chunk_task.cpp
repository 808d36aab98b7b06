// The chunk task: one slot's audio from the microphone's samples to its transcript.

#include <chrono>
#include <utility>

#include "common/threads.h"
#include "speech/live/live_stt.h"
#include "speech/upload/upload_audio.h"

namespace vo {
namespace {

// Less trimmed audio than 100 ms is neither encoded nor sent.
constexpr std::size_t kMinSendSamples = 1600;
constexpr std::string_view kChunkThreadName = "vo-live-chunk";

// A negative span becomes 0 before the unsigned cast, where it would otherwise wrap to a huge
// count; fractions are cut, so 1.9 ms gives 1.
std::uint64_t whole_ms(Clock::SteadyTime from, Clock::SteadyTime to) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

ChunkResult chunk_result(const ChunkJob& job, const LiveServices& services) {
  // No samples, or too few after trimming, gives a default result with neither error nor text. The
  // finish therefore does not fall back because of it, and the join skips it.
  if (job.samples.empty()) return {};
  const std::vector<std::int16_t> pcm = resample_to_16k(job.samples, job.sample_rate);
  const std::vector<std::int16_t> trimmed =
      trim_silence(pcm, kUploadRate, job.trim_start, job.trim_end);
  if (trimmed.size() < kMinSendSamples) return {};

  ChunkResult result;
  const std::uint64_t audio_ms = trimmed.size() * 1000 / kUploadRate;
  const auto encode_started = services.clock->steady_now();
  // The early encoding is used only if it was made at this job's sample rate; otherwise the
  // trimmed samples are encoded from scratch.
  const bool grown = job.growing && job.growing->sample_rate() == job.sample_rate;
  Result<EncodedAudio> encoded =
      grown ? job.growing->encode(trimmed) : encode_upload_audio(trimmed, kUploadRate);
  result.encode_ms = whole_ms(encode_started, services.clock->steady_now());
  if (!encoded) {
    result.error = std::move(encoded.error());
    return result;
  }
  // Set only once encoding has succeeded, so a chunk that could not be encoded adds nothing to the
  // billed sums.
  result.audio_ms = audio_ms;
  result.upload_bytes = encoded->bytes.size();

  TranscriptionRequest request;
  request.api_key = job.api_key;
  request.model = job.model;
  request.language = job.language;
  request.prompt = job.prompt;
  request.audio_bytes = encoded->bytes;
  request.audio_file_name = encoded->file_name;
  request.audio_mime = encoded->mime;
  request.duration_ms = audio_ms;
  Result<TranscriptionOutcome> outcome = services.transcribe(request);
  if (!outcome) {
    result.error = std::move(outcome.error());
  } else if (outcome->ok) {
    result.text = std::move(outcome->text).value_or("");
  } else {
    // A refusal without a message still sets an error, an empty one; the finish tests only whether
    // an error is present.
    result.error = std::move(outcome->error).value_or("");
  }
  return result;
}

}  // namespace

Transcriber shared_client_transcriber() {
  return [](const TranscriptionRequest& request) { return transcribe_audio(request); };
}

void transcribe_chunk(ChunkJob job, const LiveServices& services) {
  ChunkResult result = chunk_result(job, services);
  job.queue->set_result(job.slot, std::move(result));
}

void spawn_transcribe_chunk(ChunkJob job, LiveServices services) {
  // Queue and slot are copied before the job moves into the thread's body, because the failure
  // branch below still needs them to fill the slot and let the wait end.
  auto queue = job.queue;
  const std::uint64_t slot = job.slot;
  auto body = [job = std::move(job), services = std::move(services)]() mutable {
    transcribe_chunk(std::move(job), services);
  };
  if (!start_detached_thread(std::string(kChunkThreadName), std::move(body))) {
    ChunkResult failed;
    failed.error = std::string(kSpawnFailedMessage);
    queue->set_result(slot, std::move(failed));
  }
}

}  // namespace vo

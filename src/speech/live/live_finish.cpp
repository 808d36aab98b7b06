// The transcription stage after a stop: the live chunks joined, or one request for the whole take.

#include <chrono>
#include <numeric>
#include <utility>

#include "common/log.h"
#include "common/unicode.h"
#include "speech/live/live_stt.h"
#include "speech/live/live_text_join.h"
#include "speech/upload/upload_audio.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr auto kFinishPoll = 20ms;
// Exactly this long still waits; longer falls back to the whole take.
constexpr auto kFinishLimit = 180s;
constexpr std::size_t kMinSendSamples = 1600;

std::uint64_t whole_ms(Clock::SteadyTime from, Clock::SteadyTime to) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Leaves `ok` false, the text absent and the timings and sizes at 0; a caller that has measured
// something adds it afterwards.
TakeTranscription failed_take(const AppConfig& settings, std::string error) {
  TakeTranscription result;
  result.model = settings.model;
  result.error = std::move(error);
  return result;
}

// Expects results without errors, which the finish checks first, in slot order, since both the
// join and the tail's encode time depend on that order.
TakeTranscription joined_take(const AppConfig& settings, const std::vector<ChunkResult>& results) {
  const std::string joined = join_chunk_texts(results);
  std::uint64_t billed_ms = 0;
  std::uint64_t bytes = 0;
  for (const ChunkResult& result : results) {
    // Silent chunks add 0 here. Two slots of 8000 ms and 3300 ms give 11300 ms, so `duration_s`
    // becomes 11.3.
    billed_ms += result.audio_ms;
    bytes += result.upload_bytes;
  }
  TakeTranscription take;
  take.model = settings.model;
  take.duration_s = static_cast<double>(billed_ms) / 1000.0;
  take.encode_ms = results.empty() ? 0 : results.back().encode_ms;
  take.audio_ms = billed_ms;
  take.upload_bytes = bytes;
  // When every chunk was silent or came back blank, the stage ends with an error, but the billed
  // audio and uploaded bytes stay in the result.
  if (trim_white_space(joined).empty()) {
    take.error = std::string(kNoSpeechDetected);
    return take;
  }
  log_info("Velmora Ondrel live STT: {} chunk(s), billed {:.1f}s, tail encode {}ms", results.size(),
           *take.duration_s, take.encode_ms);
  take.text = joined;
  take.ok = true;
  return take;
}

}  // namespace

TakeTranscription finish_live_transcription(std::shared_ptr<LiveChunkQueue> queue, TailChunk tail,
                                            const AppConfig& settings,
                                            const std::vector<std::string>& context_terms,
                                            const RecordedAudio& take,
                                            const std::atomic<bool>& cancel_requested,
                                            const LiveServices& services) {
  const std::string prompt = services.build_prompt(settings, context_terms);
  // With no tail and no slot ever reserved there is nothing to wait for or join, so the whole take
  // is sent instead.
  if (!tail.samples && queue->slot_count() == 0) {
    return transcribe_take(std::nullopt, settings, context_terms, take, services);
  }
  if (tail.samples) {
    ChunkJob job;
    job.api_key = settings.apiKey;
    job.model = settings.model;
    job.language = settings.language;
    job.prompt = prompt;
    job.samples = std::move(*tail.samples);
    job.sample_rate = tail.sample_rate;
    job.trim_start = tail.trim_start;
    // Only here does the audio end with the recording. Chunks cut by the pump run on into the next
    // one, so they keep their end untrimmed.
    job.trim_end = true;
    job.queue = queue;
    job.slot = tail.slot;
    // This may be empty or made at another rate; the chunk task then encodes the tail from its
    // samples.
    job.growing = queue->take_tail_chunk();
    spawn_transcribe_chunk(std::move(job), services);
  }

  // The limit counts from here, after the tail's task was started, and not from the stop itself.
  const auto wait_started = services.clock->steady_now();
  std::vector<ChunkResult> results;
  for (;;) {
    // Checked before the results, so a cancel wins even when every slot is already filled.
    if (cancel_requested.load()) {
      return transcribe_take(kTranscriptionCancelled, settings, context_terms, take, services);
    }
    // Checked before the time limit, so a set that completes late is still used if this pass finds
    // it.
    if (auto complete = queue->results_if_complete()) {
      results = std::move(*complete);
      break;
    }
    if (services.clock->steady_now() - wait_started > kFinishLimit) {
      // The timeout text does not end the stage: `transcribe_take` stops only for "Cancelled", so
      // this goes on to send the whole take.
      return transcribe_take(kLiveTranscriptionTimedOut, settings, context_terms, take, services);
    }
    // A stored result ends the wait at once; the cancel flag is seen within one poll.
    queue->wait_for_results(*services.clock, kFinishPoll);
  }

  // One failed slot would leave a gap in the joined text, so a single error discards all the live
  // texts and the whole take is sent once more as one request.
  for (const ChunkResult& result : results) {
    if (!result.error) continue;
    log_info("Velmora Ondrel live STT: chunk failed ({}); falling back to full take",
             *result.error);
    return transcribe_take(std::nullopt, settings, context_terms, take, services);
  }
  return joined_take(settings, results);
}

TakeTranscription transcribe_take(std::optional<std::string_view> prior_error,
                                  const AppConfig& settings,
                                  const std::vector<std::string>& context_terms,
                                  const RecordedAudio& take, const LiveServices& services) {
  // An absent prior error compares unequal and passes on. A cancel returns before any trimming,
  // encoding or request.
  if (prior_error == kTranscriptionCancelled)
    return failed_take(settings, std::string(kTranscriptionCancelled));

  const std::vector<std::int16_t> trimmed =
      trim_silence(take.samples, take.sample_rate, true, true);
  if (trimmed.size() < kMinSendSamples) {
    return failed_take(settings, std::string(kNoSpeechDetected));
  }
  // Replaces a rate of 0 only to keep the division below defined. At 16000 Hz, 24000 trimmed
  // samples give 1500 ms.
  const std::uint64_t rate = take.sample_rate == 0 ? 1 : take.sample_rate;
  const std::uint64_t audio_ms = trimmed.size() * 1000 / rate;

  const auto encode_started = services.clock->steady_now();
  Result<EncodedAudio> encoded = encode_upload_audio(trimmed, take.sample_rate);
  const std::uint64_t encode_ms = whole_ms(encode_started, services.clock->steady_now());
  if (!encoded) {
    // The time spent on the failed encoding is still reported, while audio length and upload size
    // stay 0.
    TakeTranscription result = failed_take(settings, std::move(encoded.error()));
    result.encode_ms = encode_ms;
    return result;
  }

  const std::string prompt = services.build_prompt(settings, context_terms);
  TranscriptionRequest request;
  request.api_key = settings.apiKey;
  request.model = settings.model;
  request.language = settings.language;
  request.prompt = prompt;
  request.audio_bytes = encoded->bytes;
  request.audio_file_name = encoded->file_name;
  request.audio_mime = encoded->mime;
  request.duration_ms = audio_ms;
  Result<TranscriptionOutcome> outcome = services.transcribe(request);

  // Filled before the outcome is examined, so a failed request still reports its encode time,
  // audio length and upload size.
  TakeTranscription result;
  result.model = settings.model;
  result.encode_ms = encode_ms;
  result.audio_ms = audio_ms;
  result.upload_bytes = encoded->bytes.size();
  if (!outcome) {
    result.error = std::move(outcome.error());
    return result;
  }
  result.duration_s = outcome->duration_s;
  result.text = std::move(outcome->text);
  result.error = std::move(outcome->error);
  result.ok = outcome->ok;
  return result;
}

}  // namespace vo

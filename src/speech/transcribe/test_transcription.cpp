#include "speech/transcribe/test_transcription.h"

#include <fmt/format.h>

#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "common/threads.h"

namespace vo {
namespace {

constexpr float kTestSeconds = 3.0f;
constexpr std::string_view kRecorderThreadName = "vo-test-stt";
// The empty device name selects the system's default input, whatever `inputDevice` says.
constexpr std::string_view kDefaultDevice = "";

// The recording on a thread of its own; an abnormal end of that worker becomes its description.
Result<RecordedAudio> record_on_worker(const TimedRecorder& record) {
  auto promise = std::make_shared<std::promise<Result<RecordedAudio>>>();
  std::future<Result<RecordedAudio>> done = promise->get_future();
  auto body = [promise, record] {
    try {
      promise->set_value(record(kDefaultDevice, kTestSeconds));
    } catch (const std::exception& error) {
      promise->set_value(fail(fmt::format("Recording worker failed: {}", error.what())));
    } catch (...) {
      promise->set_value(fail("Recording worker failed"));
    }
  };
  if (!start_detached_thread(std::string(kRecorderThreadName), std::move(body))) {
    return fail(std::string(kSpawnFailedMessage));
  }
  // The recorder bounds itself: about 3 s plus at most 600 ms for the microphone to start.
  return done.get();
}

}  // namespace

Result<std::string> test_transcription(const AppConfig& settings,
                                       const TestTranscriptionServices& services) {
  Result<RecordedAudio> take = record_on_worker(services.record);
  if (!take) return fail(std::move(take.error()));

  const std::string prompt = services.build_prompt(settings);
  TranscriptionRequest request;
  request.api_key = settings.apiKey;
  request.model = settings.model;
  request.language = settings.language;
  request.prompt = prompt;
  request.audio_bytes = take->bytes;
  request.audio_file_name = take->file_name;
  request.audio_mime = take->mime;
  request.duration_ms = take->duration_ms;
  Result<TranscriptionOutcome> outcome = services.transcribe(request);
  if (!outcome) return fail(std::move(outcome.error()));
  if (outcome->ok) return std::move(outcome->text).value_or("");
  return fail(std::move(outcome->error).value_or(""));
}

}  // namespace vo

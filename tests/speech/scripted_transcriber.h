#pragma once
// A transcriber double for live transcription: records every request it is given (with copies of
// the borrowed texts and audio) and answers with a scripted function of that request. It may be
// called from several chunk threads at once; it is shared by pointer so that a chunk thread that
// outlives a test case still finds it.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/live/live_stt.h"
#include "speech/live_printers.h"

namespace vo::test {

struct SeenRequest {
  std::string api_key;
  std::string model;
  std::string language;
  std::string prompt;
  std::vector<std::uint8_t> audio;
  std::string file_name;
  std::string mime;
  std::optional<std::uint64_t> duration_ms;
};

class ScriptedTranscriber : public std::enable_shared_from_this<ScriptedTranscriber> {
 public:
  using Answer = std::function<Result<TranscriptionOutcome>(const SeenRequest&, std::size_t index)>;

  explicit ScriptedTranscriber(Answer answer) : answer_(std::move(answer)) {}

  // Every request is answered with the accepted `text`.
  static std::shared_ptr<ScriptedTranscriber> always(std::string text) {
    return std::make_shared<ScriptedTranscriber>(
        [text](const SeenRequest&, std::size_t) -> Result<TranscriptionOutcome> {
          return TranscriptionOutcome::accepted(text, std::nullopt);
        });
  }

  Transcriber transcriber() {
    return [self = shared_from_this()](const TranscriptionRequest& request) {
      return self->call(request);
    };
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard guard(lock_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard guard(lock_);
    return seen_.size();
  }

 private:
  Result<TranscriptionOutcome> call(const TranscriptionRequest& request) {
    SeenRequest seen{std::string(request.api_key),
                     std::string(request.model),
                     std::string(request.language),
                     std::string(request.prompt),
                     {request.audio_bytes.begin(), request.audio_bytes.end()},
                     std::string(request.audio_file_name),
                     std::string(request.audio_mime),
                     request.duration_ms};
    std::size_t index = 0;
    {
      std::lock_guard guard(lock_);
      index = seen_.size();
      seen_.push_back(seen);
    }
    return answer_(seen, index);
  }

  Answer answer_;
  mutable std::mutex lock_;
  std::vector<SeenRequest> seen_;
};

// A prompt builder that shows what it was given: "prompt(<model>|<term>,<term>…)".
inline std::string echo_prompt(const AppConfig& settings, const std::vector<std::string>& terms) {
  std::string prompt = "prompt(" + settings.model + "|";
  for (std::size_t i = 0; i < terms.size(); ++i) prompt += (i ? "," : "") + terms[i];
  return prompt + ")";
}

// `seconds` of a 440 Hz tone at half scale, at `rate`.
inline std::vector<float> tone(double seconds, std::uint32_t rate, double frequency = 440.0) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) /
                                                   static_cast<double>(rate)));
  }
  return samples;
}
// `seconds` of digital silence at `rate`.
inline std::vector<float> silence(double seconds, std::uint32_t rate) {
  return std::vector<float>(static_cast<std::size_t>(seconds * rate), 0.0f);
}
inline std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace vo::test

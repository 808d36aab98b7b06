#pragma once
// Speech to text: one encoded take (MP3 or WAV) becomes text through the OpenAI transcription
// endpoint, with the user's own key, plus the checks that every transcript passes.
//
// The request keeps no state between calls; everything comes from the caller's settings
// snapshot. `transcribe_audio` blocks its thread until the reply has been read (up to the time
// limit), so live chunks, the whole take and the test transcription call it from worker threads,
// any number at once.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

class HttpClient;

inline constexpr std::string_view kTranscriptionsPath = "/v1/audio/transcriptions";

// Failure texts, as the user reads them.
inline constexpr std::string_view kApiKeyMissing =
    "API key missing. Open Settings and add your OpenAI key.";
inline constexpr std::string_view kRecordingTooShort = "Recording too short";
inline constexpr std::string_view kRecordingTooLarge = "Recording exceeds Whisper 25MB limit";
inline constexpr std::string_view kTranscriptionTimedOut = "Transcription timed out";
inline constexpr std::string_view kCouldNotReachOpenAi = "Could not reach OpenAI";
inline constexpr std::string_view kRateLimited = "Rate limited by OpenAI";
inline constexpr std::string_view kInvalidApiKey = "Invalid API key";
inline constexpr std::string_view kNoSpeechDetected = "No speech detected";
inline constexpr std::string_view kStreamError = "Stream error";

// Upload bounds in bytes, both inclusive; the upper one is the service's limit.
inline constexpr std::size_t kMinAudioBytes = 200;
inline constexpr std::size_t kMaxAudioBytes = 25 * 1024 * 1024;

// The result of a request that got a 2xx reply (and of `reject_non_speech`).
struct TranscriptionOutcome {
  std::optional<double> duration_s;  // audio seconds the service reported (verbose replies only)
  std::optional<std::string> text;   // the accepted transcript, trimmed; present exactly when ok
  std::optional<std::string> error;  // present exactly when not ok
  bool ok = false;

  static TranscriptionOutcome accepted(std::string text, std::optional<double> duration_s);
  static TranscriptionOutcome rejected(std::string error, std::optional<double> duration_s);

  bool operator==(const TranscriptionOutcome&) const = default;
};

// Everything one request needs, borrowed for the duration of the call.
struct TranscriptionRequest {
  std::string_view api_key;   // the setting as stored, not trimmed
  std::string_view model;     // e.g. "gpt-4o-mini-transcribe"
  std::string_view language;  // the setting before `normalize_language`
  std::string_view prompt;    // may be empty
  std::span<const std::uint8_t> audio_bytes;
  std::string_view audio_file_name;          // "audio.mp3" or "audio.wav"
  std::string_view audio_mime;               // "audio/mpeg" or "audio/wav"
  std::optional<std::uint64_t> duration_ms;  // only the time limit uses it
};

// Sends the take through the shared client (`http_client()`). A failure before a 2xx reply was
// read (guards, form, transport, status) is the error; otherwise the outcome says whether the
// reply gave text.
Result<TranscriptionOutcome> transcribe_audio(const TranscriptionRequest& request);
// The same through the given client.
Result<TranscriptionOutcome> transcribe_audio(HttpClient& client,
                                              const TranscriptionRequest& request);

// Whether the model is answered as a stream of events: its name, lower-cased, lacks "whisper".
bool is_streamed_model(std::string_view model);

// The request's total time limit: 120 s without a duration, else ceil(1.5 s per second of audio
// + 45 s) held between 60 s and 600 s.
std::chrono::seconds transcription_time_limit(std::optional<std::uint64_t> duration_ms);

// The language code that is sent and logged: trimmed and lower-cased; "", "auto" and "detect"
// give "en"; otherwise the part before the first "_" or "-" ("pt-BR" gives "pt").
std::string normalize_language(std::string_view language);

// "en" in any ASCII case, or a code longer than two bytes that begins with "en-".
bool is_english(std::string_view code);

// The no-speech filter: empty text, stock phrases of silent audio, echoes of the prompt and lone
// punctuation give "No speech detected"; anything else is accepted trimmed. `duration_s` is
// carried over either way.
TranscriptionOutcome reject_non_speech(std::string text, std::string_view prompt,
                                       std::optional<double> duration_s);

// False when Arabic-script letters make up at least half of the text's letters (and there is at
// least one letter).
bool latin_ratio_ok(std::string_view text);

// At most `max_bytes` bytes of the text, cut at a character boundary, followed by "…" when
// something was cut.
std::string truncate_for_log(std::string_view text, std::uint64_t max_bytes);

}  // namespace vo

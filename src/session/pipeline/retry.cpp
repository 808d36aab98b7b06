#include "session/pipeline/retry.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/os_error.h"
#include "history/history_store.h"
#include "history/history_updated.h"
#include "history/metrics_log.h"
#include "session/pipeline/clean_transcript.h"
#include "session/pipeline/deliver_text.h"
#include "session/pipeline/pipeline_services.h"
#include "session/status/idle_reset.h"
#include "session/status/status.h"
#include "session/status/tray_state.h"
#include "settings/page_events.h"
#include "text/vocabulary/prompt_terms.h"

namespace vo {
namespace {

constexpr std::string_view kBusy = "Busy — finish or cancel the current dictation first";
constexpr std::string_view kNotFound = "Transcript not found";
constexpr std::string_view kNoSavedAudio = "No saved audio to retry for this entry";
constexpr std::string_view kAudioMissing = "Audio file missing";
constexpr std::string_view kReadAudioFailed = "Read audio failed: {}";
constexpr std::string_view kRetrying = "Retrying…";
constexpr std::string_view kTranscriptionFailed = "Transcription failed";
constexpr std::string_view kHistoryStoreMissing = "History is not available";

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(fmt::format(fmt::runtime(kReadAudioFailed), os_error_text(errno)));
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
  if (file.bad()) return fail(fmt::format(fmt::runtime(kReadAudioFailed), os_error_text(errno)));
  return bytes;
}

// The phase moves from idle to processing in one step under its lock, so that two retries, or a
// retry and a recording start, cannot both see it idle.
bool claim_idle_phase(AppState& state) {
  return state.phase.with([](Phase& phase) {
    if (phase != Phase::Idle) return false;
    phase = Phase::Processing;
    return true;
  });
}

void append_retry_metric(const ApplicationHandle& app, HistoryStore& store,
                         std::uint64_t duration_ms, std::uint64_t stt_ms, std::string status,
                         std::string model, std::optional<std::string> error) {
  // A retry's record has no encode time, upload size or delivery.
  record_dictation_metric(store.data_folder(), MetricTimings{duration_ms, 0, stt_ms, 0},
                          std::move(status), std::move(model), std::move(error), std::nullopt,
                          app.clock().wall_now());
}

struct SavedEntry {
  std::vector<std::uint8_t> audio;
  std::uint64_t duration_ms = 0;
};

// The guards, in order; each failure is returned untouched by anything else.
Result<SavedEntry> check_guards(AppState& state, std::int64_t id) {
  if (state.phase.get() != Phase::Idle) return fail(std::string(kBusy));
  if (!state.history) return fail(std::string(kHistoryStoreMissing));
  auto row = state.history->get(id);
  if (!row) return fail(row.error());
  if (!*row) return fail(std::string(kNotFound));
  if (!(*row)->canRetry) return fail(std::string(kNoSavedAudio));
  auto path = state.history->audio_path(id);
  if (!path) return fail(path.error());
  if (!*path) return fail(std::string(kAudioMissing));
  auto audio = read_whole_file(**path);
  if (!audio) return fail(audio.error());
  const auto duration = (*row)->durationMs;
  return SavedEntry{std::move(*audio),
                    duration && *duration > 0 ? static_cast<std::uint64_t>(*duration) : 0};
}

}  // namespace

Result<std::string> retry_transcript(const ApplicationHandle& app, std::int64_t id) {
  AppState& state = app.state();
  auto entry = check_guards(state, id);
  if (!entry) return fail(entry.error());
  if (!claim_idle_phase(state)) return fail(std::string(kBusy));
  // The cancel flag is left alone: it belongs to a dictation that may still be transcribing, and
  // clearing it would let that cancelled dictation be delivered.
  set_phase(app, Phase::Processing, std::string(kRetrying));
  set_status(app, "processing", kRetrying);

  const auto gate = state.processing_gate;
  const ProcessingGate::Permit permit = gate->acquire();
  const AppConfig settings = state.config.get();
  // Transcribed in the language of these settings, and cleaned with its dictionary, whatever
  // the settings switch to meanwhile.
  const DictationDictionary::Claim dictionary =
      state.dictation_dictionary->claim(dictation_dictionary_language(settings));
  const PipelineServices services = pipeline_services(app);
  if (settings.soundEffects && services.play_cue) services.play_cue(CueKind::Stop);

  const std::string prompt = build_vocab_prompt(settings);
  const Clock& clock = *services.live.clock;
  const auto started = clock.steady_now();
  TranscriptionRequest request;
  request.api_key = settings.apiKey;
  request.model = settings.model;
  request.language = settings.language;
  request.prompt = prompt;
  request.audio_bytes = entry->audio;
  request.audio_file_name = "audio.wav";
  request.audio_mime = "audio/wav";
  if (entry->duration_ms > 0) request.duration_ms = entry->duration_ms;
  auto outcome = services.live.transcribe(request);
  const auto stt_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started).count());
  const std::string model = settings.model;

  std::optional<std::string> text;
  std::string message;
  if (!outcome) {
    message = outcome.error();
  } else if (outcome->ok && outcome->text) {
    text = std::move(*outcome->text);
  } else {
    message = outcome->error.value_or(std::string(kTranscriptionFailed));
  }
  if (message.empty() && !text) message = std::string(kTranscriptionFailed);

  // While a new recording runs (one started after a cancel of this retry's display), the phase,
  // the display, the cues and the focused application belong to it.
  if (text) {
    const std::string cleaned = clean_transcript(settings, *text, *state.dictation_dictionary);
    append_retry_metric(app, *state.history, entry->duration_ms, stt_ms, "retry_ok", model,
                        std::nullopt);
    if (auto stored = state.history->complete_retry(id, cleaned, model); !stored) {
      // Nothing is delivered from an entry that could not be stored, and the display does not
      // stay at "Retrying…".
      if (!is_recording(app)) {
        set_phase(app, Phase::Idle, stored.error());
        set_status(app, "error", stored.error());
        reset_to_idle_soon(app);
      }
      return fail(stored.error());
    }
    state.last_transcript.set(cleaned);
    if (!is_recording(app)) {
      deliver_text(app, settings, cleaned, /*offer_to_extension=*/false, services);
      reset_to_idle_soon(app);
    }
    app.emit(kHistoryUpdatedEvent, "null");
    return cleaned;
  }

  append_retry_metric(app, *state.history, entry->duration_ms, stt_ms, "retry_error", model,
                      message);
  (void)state.history->set_error(id, message);
  if (!is_recording(app)) {
    if (settings.soundEffects && services.play_cue) services.play_cue(CueKind::Error);
    set_phase(app, Phase::Idle, message);
    set_tray_state(app, TrayState::Error);
    set_status(app, "error", message);
    reset_to_idle_soon(app);
    show_toast(app, message);
  }
  app.emit(kHistoryUpdatedEvent, "null");
  return fail(message);
}

}  // namespace vo

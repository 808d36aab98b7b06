#include "session/pipeline/process_dictation.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/hub/bridge_hub.h"
#include "common/log.h"
#include "history/history_store.h"
#include "history/metrics_log.h"
#include "history/save_dictation.h"
#include "session/pipeline/clean_transcript.h"
#include "session/pipeline/deliver_text.h"
#include "session/pipeline/history_save_failure.h"
#include "session/pipeline/pipeline_services.h"
#include "session/status/idle_reset.h"
#include "session/status/status.h"
#include "session/status/tray_state.h"
#include "text/polish/polish.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTranscribing = "Transcribing…";
constexpr std::string_view kCancelled = "Cancelled";
constexpr std::string_view kTranscriptionFailed = "Transcription failed";
constexpr std::string_view kNoSpeech = "No speech";
constexpr std::string_view kNoSpeechStatus = "No speech detected";
constexpr std::string_view kRetryHint = "{} — open History to retry";
constexpr std::string_view kProgrammerProfile = "programmer";
constexpr auto kNoSpeechIdleDelay = 2600ms;

// The history save emits its own event through the application's windows.
class AppEvents final : public EventSink {
 public:
  explicit AppEvents(ApplicationHandle app) : app_(std::move(app)) {}
  void emit(std::string_view event, std::string payload_json) override {
    app_.emit(event, std::move(payload_json));
  }
  void emit_to(std::string_view window_label, std::string_view event,
               std::string payload_json) override {
    app_.emit_to(window_label, event, std::move(payload_json));
  }

 private:
  ApplicationHandle app_;
};

// One take on its way through the road below.
struct Processing {
  ApplicationHandle app;
  TakeHandoff handoff;
  AppConfig settings;
  PipelineServices services;
  std::shared_ptr<std::atomic<bool>> cancel_requested;

  bool session_current() const { return app.state().session_id.load() == handoff.session_id; }
};

std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

MetricTimings timings_of(const TakeTranscription& result, std::uint64_t stt_ms) {
  return MetricTimings{result.audio_ms, result.encode_ms, stt_ms, result.upload_bytes};
}

void record_metric(const Processing& take, const MetricTimings& timings, std::string status,
                   std::string model, std::optional<std::string> error,
                   std::optional<std::string> delivery) {
  const auto& store = take.app.state().history;
  if (!store) return;
  record_dictation_metric(store->data_folder(), timings, std::move(status), std::move(model),
                          std::move(error), std::move(delivery), take.app.clock().wall_now());
}

// The row is written on a thread of its own; the gate does not wait for the database. A save that
// fails is told to the user from that thread.
void save_row(const Processing& take, HistorySave save) {
  const auto& store = take.app.state().history;
  if (!store) return;
  save.language = take.settings.language;
  save.hands_free = take.handoff.source == RecordSource::HandsFree;
  save.take = take.handoff.take;
  if (auto started = start_save_to_history(
          store, std::make_shared<AppEvents>(take.app), std::move(save),
          [app = take.app](std::string message) { show_history_save_failure(app, message); });
      !started) {
    log_error("Velmora Ondrel history save: {}", started.error());
  }
}

void announce_cancel(const ApplicationHandle& app) {
  set_phase(app, Phase::Idle, std::string(kCancelled));
  app.flags().clear_hook_flags();
  app.flags().cancel_armed = false;
  set_status(app, "idle", "Idle");
}

// The outcome is shown before the row is handed to its save, so that a save that fails too is
// shown after it, not overwritten by it.
void cancelled_outcome(const Processing& take, const TakeTranscription& result,
                       std::uint64_t stt_ms) {
  // The cancel played its own cue.
  if (take.session_current()) announce_cancel(take.app);
  HistorySave save;
  save.duration_ms = result.audio_ms;
  save.model = take.settings.model;
  save.upload_bytes = result.upload_bytes;
  save.status = "cancelled";
  // A cancelled take's audio is never kept.
  save.keep_audio = false;
  save_row(take, std::move(save));
  record_metric(take, timings_of(result, stt_ms), "cancelled", take.settings.model, std::nullopt,
                std::nullopt);
}

void show_failure(const Processing& take, const std::string& message, bool no_speech) {
  // A newer recording owns the display; a failure of an older take stays silent.
  if (!take.session_current() || is_recording(take.app)) return;
  const ApplicationHandle& app = take.app;
  if (take.settings.soundEffects && take.services.play_cue) take.services.play_cue(CueKind::Error);
  set_phase(app, Phase::Idle, message);
  set_tray_state(app, TrayState::Error);
  if (no_speech) {
    set_status(app, "empty", kNoSpeechStatus);
    reset_to_idle_later(app, kNoSpeechIdleDelay);
  } else {
    set_status(app, "error", message);
    reset_to_idle_soon(app);
  }
  show_toast(app, !no_speech && take.settings.keepAudio
                      ? fmt::format(fmt::runtime(kRetryHint), message)
                      : message);
}

void failed_outcome(const Processing& take, const TakeTranscription& result, std::uint64_t stt_ms) {
  const std::string message = result.error.value_or(std::string(kTranscriptionFailed));
  const bool no_speech = message.find(kNoSpeech) != std::string::npos;
  const std::string kind = no_speech ? "empty" : "error";

  record_metric(take, timings_of(result, stt_ms), kind, result.model, message, std::nullopt);
  HistorySave save;
  save.duration_ms = result.audio_ms;
  save.model = result.model;
  save.upload_bytes = result.upload_bytes;
  save.status = kind;
  save.error = message;
  // Kept audio lets the user retry the take from History.
  save.keep_audio = take.settings.keepAudio;
  show_failure(take, message, no_speech);
  save_row(take, std::move(save));
}

// The cleaned text polished as the settings and the editor's focus ask; the cost is 0 when no
// polish ran or it failed.
std::pair<std::string, double> polished(const Processing& take, std::string text) {
  const AppConfig& settings = take.settings;
  if (!is_long_enough_to_polish(text) || !take.services.polish) return {std::move(text), 0.0};
  const bool chat = !settings.aiPolish && settings.usageProfile == kProgrammerProfile &&
                    settings.cursorIntegration.chatPolishInProgrammer &&
                    bridge_focus_is_composer(*take.app.state().bridge_hub);
  if (!chat && !settings.aiPolish) return {std::move(text), 0.0};
  const std::string prompt =
      chat ? chat_polish_system_prompt() : polish_system_prompt(settings.usageProfile);
  auto result = take.services.polish(settings.apiKey, text, prompt);
  if (!result) {
    if (chat) {
      log_error("Velmora Ondrel chat polish: {}", result.error());
    } else {
      log_error("Velmora Ondrel polish: {}", result.error());
    }
    return {std::move(text), 0.0};
  }
  return {std::move(result->text), result->cost_usd};
}

void succeeded_outcome(const Processing& take, const TakeTranscription& result,
                       std::uint64_t stt_ms) {
  auto [text, polish_cost] = polished(
      take, clean_transcript(take.settings, *result.text, *take.app.state().dictation_dictionary));
  take.app.state().last_transcript.set(text);

  const DeliveryMethod method =
      deliver_text(take.app, take.settings, text, /*offer_to_extension=*/true, take.services);
  reset_to_idle_soon(take.app);

  record_metric(take, timings_of(result, stt_ms), "ok", result.model, std::nullopt,
                std::string(delivery_method_text(method)));
  HistorySave save;
  save.text = std::move(text);
  save.duration_ms = result.audio_ms;
  save.model = result.model;
  save.upload_bytes = result.upload_bytes;
  save.status = "ok";
  save.keep_audio = take.settings.keepAudio;
  save.polish_cost_usd = polish_cost;
  save_row(take, std::move(save));
}

TakeTranscription transcribe(const Processing& take, const std::vector<std::string>& terms) {
  const LiveServices& live = take.services.live;
  if (!take.handoff.live_queue) {
    return transcribe_take(std::nullopt, take.settings, terms, take.handoff.take, live);
  }
  return finish_live_transcription(take.handoff.live_queue, take.handoff.tail, take.settings, terms,
                                   take.handoff.take, *take.cancel_requested, live);
}

}  // namespace

void process_dictation(ApplicationHandle app, TakeHandoff handoff) {
  AppState& state = app.state();
  Processing take{app, std::move(handoff), state.config.get(), pipeline_services(app),
                  state.cancel_requested};
  // The dictionary of the language the take is transcribed in stays at hand until its clean-up
  // is done, whatever the settings switch to meanwhile.
  const DictationDictionary::Claim dictionary =
      state.dictation_dictionary->claim(dictation_dictionary_language(take.settings));
  const auto gate = state.processing_gate;
  const ProcessingGate::Permit permit = gate->acquire();

  // A newer recording began while this take waited: it owns everything the user sees.
  if (!take.session_current()) return;
  set_phase(app, Phase::Processing, std::string(kTranscribing));
  set_status(app, "processing", kTranscribing);
  if (take.cancel_requested->load()) {
    announce_cancel(app);
    return;
  }

  const auto terms = bridge_context_terms(*state.bridge_hub);
  const Clock& clock = *take.services.live.clock;
  const auto started = clock.steady_now();
  const TakeTranscription result = transcribe(take, terms);
  const std::uint64_t stt_ms = whole_milliseconds(clock.steady_now() - started);

  if (take.cancel_requested->load()) return cancelled_outcome(take, result, stt_ms);
  if (!result.ok || !result.text) return failed_outcome(take, result, stt_ms);
  // A newer recording began during the transcription: the text is dropped unrecorded.
  if (!take.session_current()) return;
  succeeded_outcome(take, result, stt_ms);
}

}  // namespace vo

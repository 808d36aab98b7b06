#pragma once
// An application on doubles for the processing of takes and retries: a real history store and
// metrics log in a data folder of their own, the test thread as the main thread, virtual time,
// a scripted transcriber, the installed spelling dictionaries (each load recorded), a recording
// polish, the cues and the watchers recorded, and delivery through a scripted clipboard and a
// recording key injector. Everything the user would see or
// find afterwards can be read back: the phase and display messages, toasts, cues, tray tooltips,
// history rows and metric lines.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/hub/broadcast.h"
#include "history/history_store.h"
#include "history/history_updated.h"
#include "history/metrics_log.h"
#include "history/save_dictation.h"
#include "session/application_handle.h"
#include "session/pipeline/delivery.h"
#include "session/pipeline/pipeline_services.h"
#include "session/pipeline/process_dictation.h"
#include "session/status/status.h"
#include "settings/page_events.h"
#include "speech/scripted_transcriber.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_overlay_window.h"
#include "support/recording_dictionary_loader.h"
#include "support/recording_event_sink.h"
#include "support/recording_input_injector.h"
#include "support/recording_tray.h"
#include "support/scripted_clipboard.h"
#include "support/temp_dir.h"
#include "text/learning/vocab_learn.h"
#include "text/vocabulary/prompt_terms.h"

namespace vo::test {

struct PolishCall {
  std::string text;
  std::string system_prompt;
};

class PipelineFixture {
 public:
  explicit PipelineFixture(AppConfig settings = AppConfig{}) {
    HistoryStore::Options options;
    options.data_folder = [folder = data_.path()] { return folder; };
    options.clock = [clock = clock] { return clock->wall_now(); };
    auto opened = HistoryStore::open(options);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    if (opened) store = std::shared_ptr<HistoryStore>(std::move(*opened));
    state =
        std::make_shared<AppState>(std::move(settings), store, clock, dictionary_loads->loader());
    app.emplace(state, AppServices{events, main_thread, overlay, clock, clock});
    app->set_tray(tray);

    set_delivery_services({clipboard, input, clock});
    input->on_v_click([this] {
      auto text = clipboard->fetch_as_target();
      std::lock_guard guard(lock_);
      pasted_.push_back(text.value_or(""));
    });
    set_pipeline_services(services());
  }

  ~PipelineFixture() {
    // A take's history save runs on a thread of its own, which the take does not wait for; the
    // data folder it writes into goes with this fixture, and a save that fails then tells the
    // windows and the tray (which waits for the main thread, this one).
    main_thread->run_until([] { return history_saves_running() == 0; }, std::chrono::seconds(10));
    set_pipeline_services(default_pipeline_services(*app, nullptr));
    set_delivery_services({});
    main_thread->close();
    clock->drop_pending_jobs();
  }
  PipelineFixture(const PipelineFixture&) = delete;
  PipelineFixture& operator=(const PipelineFixture&) = delete;

  PipelineServices services() {
    PipelineServices services;
    services.live = LiveServices{clock, transcriber->transcriber(), &build_context_prompt};
    services.polish = [this](std::string_view, std::string_view text,
                             std::string_view prompt) -> Result<PolishResult> {
      std::lock_guard guard(lock_);
      polish_calls_.push_back({std::string(text), std::string(prompt)});
      if (polish_error_) return fail(*polish_error_);
      return PolishResult{"Polished: " + std::string(text), 0.0025};
    };
    services.play_cue = [this](CueKind kind) {
      std::lock_guard guard(lock_);
      cues_.push_back(std::string(cue_kind_name(kind)));
    };
    services.start_watchers = [this](std::string delivered) {
      std::lock_guard guard(lock_);
      watched_.push_back(std::move(delivered));
    };
    return services;
  }

  // The transcriber answers every request with `answer` (the request's index from 0).
  void answer(ScriptedTranscriber::Answer answer) {
    transcriber = std::make_shared<ScriptedTranscriber>(std::move(answer));
    set_pipeline_services(services());
  }
  void answer_text(std::string text) {
    answer([text](const SeenRequest&, std::size_t) -> Result<TranscriptionOutcome> {
      return TranscriptionOutcome::accepted(text, std::nullopt);
    });
  }
  void fail_polish(std::string error) {
    std::lock_guard guard(lock_);
    polish_error_ = std::move(error);
  }

  void change_settings(const std::function<void(AppConfig&)>& change) {
    state->config.with([&](AppConfig& config) { change(config); });
  }

  // Runs `work` on a thread of its own, as the program does, while this thread serves as the
  // main thread; returns when the work is done.
  void run_off_main(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    main_thread->run_until([&] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    run_main_jobs();
  }
  void process(TakeHandoff handoff) {
    run_off_main([&] { process_dictation(*app, std::move(handoff)); });
  }

  // Runs the main thread's queued jobs (the windows' side of phase and status).
  void run_main_jobs() { main_thread->run_pending(); }

  // The messages of the status event (the phase channel), in order.
  std::vector<std::string> phase_messages() {
    run_main_jobs();
    std::vector<std::string> out;
    for (const auto& event : events->events()) {
      if (event.name != kStatusEvent) continue;
      out.push_back(nlohmann::json::parse(event.payload).at("message").get<std::string>());
    }
    return out;
  }
  // "phase/message" of every display status sent to all windows, in order.
  std::vector<std::string> displays() {
    run_main_jobs();
    std::vector<std::string> out;
    for (const auto& event : events->events()) {
      if (event.name != kOverlayEvent || !event.window.empty()) continue;
      auto payload = nlohmann::json::parse(event.payload);
      out.push_back(payload.at("phase").get<std::string>() + "/" +
                    payload.at("message").get<std::string>());
    }
    return out;
  }
  std::vector<std::string> toasts() {
    run_main_jobs();
    std::vector<std::string> out;
    for (const auto& event : events->events()) {
      if (event.name == kToastEvent) {
        out.push_back(nlohmann::json::parse(event.payload).get<std::string>());
      }
    }
    return out;
  }
  std::size_t history_updates() const {
    std::size_t count = 0;
    for (const auto& event : events->events()) count += event.name == kHistoryUpdatedEvent;
    return count;
  }
  // Waits (bounded) until the history save thread has announced `count` saves in all.
  bool wait_for_history_updates(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (history_updates() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<TranscriptRow> rows() {
    auto page = store->list_page(std::nullopt, 100, 0);
    EXPECT_TRUE(page) << (page ? "" : page.error());
    return page ? *page : std::vector<TranscriptRow>{};
  }
  std::vector<DictationMetric> metrics() { return recent_metrics(data_.path(), 100); }

  std::vector<std::string> cues() const {
    std::lock_guard guard(lock_);
    return cues_;
  }
  std::vector<std::string> watched() const {
    std::lock_guard guard(lock_);
    return watched_;
  }
  std::vector<PolishCall> polish_calls() const {
    std::lock_guard guard(lock_);
    return polish_calls_;
  }
  // What the focused application got from each keystroke.
  std::vector<std::string> pasted() const {
    std::lock_guard guard(lock_);
    return pasted_;
  }

  TempDir data_;
  std::shared_ptr<FakeMainThread> main_thread = std::make_shared<FakeMainThread>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<FakeOverlayWindow> overlay = std::make_shared<FakeOverlayWindow>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  std::shared_ptr<ScriptedClipboard> clipboard = std::make_shared<ScriptedClipboard>();
  std::shared_ptr<RecordingInputInjector> input = std::make_shared<RecordingInputInjector>();
  std::shared_ptr<ScriptedTranscriber> transcriber = ScriptedTranscriber::always("");
  std::shared_ptr<HistoryStore> store;
  // The installed spelling dictionaries, each load recorded.
  std::shared_ptr<RecordingDictionaryLoader> dictionary_loads =
      RecordingDictionaryLoader::installed();
  std::shared_ptr<AppState> state;
  std::optional<ApplicationHandle> app;
  // An /events listener of the editor extension, when a case subscribes one.
  std::optional<BroadcastReceiver> extension_listener;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> cues_;
  std::vector<std::string> watched_;
  std::vector<PolishCall> polish_calls_;
  std::optional<std::string> polish_error_;
  std::vector<std::string> pasted_;
};

}  // namespace vo::test

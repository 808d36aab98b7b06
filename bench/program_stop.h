#pragma once
// A push-to-talk dictation in the program's own order, for the benchmarks of the time after the
// release. The press is the keyboard hook's (begin_session, then start_dictation on the
// microphone), the recording runs with the program's live pump on the system clock, the chunks go
// through the process's shared HTTP client to the fake transcription service on 127.0.0.1 (which
// answers every request after a fixed delay D), and the release is stop_dictation, as the hook
// and the tray call it: it closes the live queue and starts the stop handler, which takes the tail
// and the take and hands them to processing on its own thread.
//
// The microphone is a scripted device, so that a take of 120 s is fed in moments instead of
// spoken: the take up to its last 200 ms is fed first, and the rig waits until the pump has done
// what it does while the user speaks (the chunks before the last cut cut and answered, the chunk
// after it handed to its early encoding); the last 200 ms, which the pump (looking every 180 ms)
// had not seen yet, arrive just before the release.
//
// What the processing does with the take is the benchmark's: `on_take` runs on the stop handler's
// thread in place of the hand-off's own processing, and the rig notes when it returned.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "net/http_client.h"
#include "platform/system_clock.h"
#include "session/application_handle.h"
#include "session/recording/recording_control.h"
#include "session/recording/recording_services.h"
#include "speech/capture/mic_services.h"
#include "speech/live/live_stt.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_openai_service.h"
#include "support/fake_overlay_window.h"
#include "support/loopback_http_client.h"
#include "support/recording_event_sink.h"
#include "support/scripted_audio_host.h"

namespace vo::bench {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

inline constexpr std::uint32_t kMicRate = 48000;
// What the pump had not seen at the release: a little more than one of its 180 ms periods.
inline constexpr std::size_t kUnseenSamples = kMicRate / 5;

// The service's delay D of the running benchmark, in milliseconds.
inline std::atomic<int> service_delay_ms{500};

// A voiced take: a tone that glides slowly, so no stretch is trimmed as silence.
inline std::vector<float> spoken_take(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * kMicRate));
  double phase = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double frequency = 300.0 + 200.0 * std::sin(static_cast<double>(i) / kMicRate);
    phase += 2.0 * std::numbers::pi * frequency / kMicRate;
    samples[i] = static_cast<float>(0.4 * std::sin(phase));
  }
  return samples;
}

inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (SteadyClock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

class ProgramStop {
 public:
  using TakeHandler = std::function<void(ApplicationHandle, TakeHandoff)>;

  // `reply_text` is what the service answers to every request; `state` is the application state
  // the dictations run in. The windows are doubles, and the main thread's jobs wait in a queue.
  ProgramStop(std::string reply_text, std::shared_ptr<AppState> state,
              std::shared_ptr<SystemClock> clock)
      : clock_(std::move(clock)),
        app_(std::move(state),
             AppServices{std::make_shared<test::RecordingEventSink>(), main_thread_,
                         std::make_shared<test::FakeOverlayWindow>(), clock_, scheduler_}) {
    fake_.set_responder(test::kTranscriptionsPath, [reply_text](const test::RecordedRequest&) {
      auto reply = test::json_reply(200, test::verbose_json_body(reply_text, 8.0));
      reply.delay_before_headers = std::chrono::milliseconds(service_delay_ms.load());
      return reply;
    });
    // The shared client, which the pump's chunks and the processing use, talks to the fake.
    configured_ =
        configure_http_client(test::loopback_client_settings(fake_.base_url())).has_value();
    microphone_ = host_->add("Bench Mic", {1, kMicRate, SampleFormat::F32}, true);
    set_mic_services({host_, clock_});
  }

  // False when the shared client had been built before the rig could point it at the fake.
  bool configured() const { return configured_; }
  const ApplicationHandle& app() const { return app_; }
  test::FakeMainThread& main_thread() { return *main_thread_; }

  // The processing of each take, on the stop handler's thread.
  void on_take(TakeHandler handler) {
    RecordingServices services;
    services.play_cue = [](CueKind) {};
    services.restore_output_volume = [] {};
    services.is_microphone_muted = [] { return false; };
    services.process_take = [this, handler = std::move(handler)](ApplicationHandle app,
                                                                 TakeHandoff handoff) {
      {
        std::lock_guard guard(lock_);
        handed_at_ = SteadyClock::now();
      }
      handler(std::move(app), std::move(handoff));
      std::lock_guard guard(lock_);
      done_at_ = SteadyClock::now();
      done_.notify_all();
    };
    set_recording_services(std::move(services));
  }

  // Presses the chord and records `take` up to its last 200 ms, as while the user speaks. The
  // error text when the recording could not be made ready.
  std::optional<std::string> record(const std::vector<float>& take) {
    {
      std::lock_guard guard(lock_);
      done_at_.reset();
      handed_at_.reset();
    }
    begin_session(app_, RecordSource::PushToTalk);
    if (Status started = start_dictation(app_, RecordSource::PushToTalk, true); !started) {
      return started.error();
    }
    const auto opened = SteadyClock::now();
    const std::size_t seen = take.size() - kUnseenSamples;
    for (std::size_t at = 0; at < seen; at += kMicRate) {
      const std::size_t end = std::min(seen, at + kMicRate);
      std::vector<float> piece(take.begin() + static_cast<long>(at),
                               take.begin() + static_cast<long>(end));
      if (!microphone_->feed_floats(piece)) return "the microphone is not streaming";
    }
    queue_ = app_.state().live_session.get();
    if (!queue_) return "no live session";
    const std::uint64_t chunks = seen / live_chunk_length(kMicRate);
    const auto caught_up = [&] {
      const auto growing = queue_->growing_chunk();
      return queue_->slot_count() == chunks && queue_->results_if_complete() && growing &&
             growing->start() + growing->taken() == seen;
    };
    if (!wait_until(caught_up, 60s)) return "the pump did not catch up with the recording";
    // The release is not taken within the minimum hold of the press.
    std::this_thread::sleep_until(opened + kMinimumHold + 50ms);
    std::vector<float> rest(take.end() - static_cast<long>(kUnseenSamples), take.end());
    if (!microphone_->feed_floats(rest)) return "the microphone is not streaming";
    return std::nullopt;
  }

  // The live queue of the recording last made ready.
  const std::shared_ptr<LiveChunkQueue>& queue() const { return queue_; }

  // The release, as the keyboard hook makes it; returns when it does (the stop handler goes on
  // on its own thread).
  SteadyClock::time_point release() {
    const auto released = SteadyClock::now();
    stop_dictation(app_);
    return released;
  }

  // When the stop handler handed the take to processing (the recorder stopped, the take
  // resampled); none before.
  std::optional<SteadyClock::time_point> handed_at() {
    std::lock_guard guard(lock_);
    return handed_at_;
  }

  // When the take's processing returned; none when it did not within a minute.
  std::optional<SteadyClock::time_point> wait_for_processing() {
    std::unique_lock guard(lock_);
    done_.wait_for(guard, 60s, [&] { return done_at_.has_value(); });
    return done_at_;
  }

  struct Take {
    SteadyClock::time_point released;
    SteadyClock::time_point done;  // when its processing returned
  };
  // One whole take in the program's order: `record`, `release`, then the wait for its
  // processing. The error text when a step failed.
  Result<Take> take(const std::vector<float>& samples) {
    if (auto error = record(samples)) return fail(std::move(*error));
    const auto released = release();
    const auto done = wait_for_processing();
    if (!done) return fail("the take was not processed within a minute");
    return Take{released, *done};
  }

 private:
  test::FakeOpenAiService fake_;
  std::shared_ptr<SystemClock> clock_;
  std::shared_ptr<test::FakeMainThread> main_thread_ = std::make_shared<test::FakeMainThread>();
  // The returns to idle are never due within a run.
  std::shared_ptr<test::FakeClock> scheduler_ = std::make_shared<test::FakeClock>();
  ApplicationHandle app_;
  std::shared_ptr<test::ScriptedAudioHost> host_ = std::make_shared<test::ScriptedAudioHost>();
  std::shared_ptr<test::ScriptedDevice> microphone_;
  std::shared_ptr<LiveChunkQueue> queue_;
  bool configured_ = false;
  std::mutex lock_;
  std::condition_variable done_;
  std::optional<SteadyClock::time_point> handed_at_;
  std::optional<SteadyClock::time_point> done_at_;
};

}  // namespace vo::bench

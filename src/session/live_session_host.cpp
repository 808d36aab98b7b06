/*
 * Application state is offered to the speech side through small adapters, so live transcription
 * works against interfaces and not against AppState. Each adapter stores its own handle and reads
 * the state at the moment of the call, so a cancel or a new session number shows up in the next
 * query. A live session gets a host plus services, while the test transcription needs only one
 * copy of the settings and its services.
 */
#include "session/live_session_host.h"

#include <utility>

#include "speech/capture/timed_recording.h"
#include "text/vocabulary/prompt_terms.h"

namespace vo {
namespace {

// The application's clock, kept alive by the handle for as long as a pump or chunk holds it.
class HandleClock final : public Clock {
 public:
  explicit HandleClock(ApplicationHandle app) : app_(std::move(app)) {}
  SteadyTime steady_now() const override { return app_.clock().steady_now(); }
  UtcTime wall_now() const override { return app_.clock().wall_now(); }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    app_.clock().sleep_for(duration);
  }

 private:
  ApplicationHandle app_;
};

class AppLiveSessionHost final : public LiveSessionHost {
 public:
  explicit AppLiveSessionHost(ApplicationHandle app) : app_(std::move(app)) {}

  AppConfig settings_snapshot() const override {
    // A clone leaves the accessor, not a reference, so later settings changes don't reach what the
    // caller holds.
    return app_.state().config.with([](const AppConfig& config) { return config.clone(); });
  }
  std::vector<std::string> context_terms() const override {
    return bridge_context_terms(*app_.state().bridge_hub);
  }
  bool cancel_requested() const override { return app_.state().cancel_requested->load(); }
  std::uint64_t current_session_id() const override { return app_.state().session_id.load(); }
  bool is_recording_phase() const override { return app_.state().phase.get() == Phase::Recording; }
  void with_recorder_slot(
      const std::function<void(const std::optional<Recording>&)>& visit) override {
    RecorderSlot& slot = app_.state().recording;
    // The lock is held until `visit` returns: the callback should be brief and must not keep the
    // reference afterwards. It gets an empty optional when the slot has no recording.
    std::lock_guard guard(slot.lock);
    visit(slot.recording);
  }
  void replace_live_session(std::shared_ptr<LiveChunkQueue> queue) override {
    app_.state().live_session.set(std::move(queue));
  }

 private:
  ApplicationHandle app_;
};

}  // namespace

std::shared_ptr<LiveSessionHost> make_live_session_host(const ApplicationHandle& app) {
  return std::make_shared<AppLiveSessionHost>(app);
}

LiveServices live_services(const ApplicationHandle& app) {
  return LiveServices{std::make_shared<HandleClock>(app), shared_client_transcriber(),
                      build_context_prompt};
}

void start_live_session(const ApplicationHandle& app, std::uint64_t session_id) {
  // The host as first argument selects the speech side's overload, so this call doesn't recurse.
  start_live_session(make_live_session_host(app), session_id, live_services(app));
}

TestTranscriptionServices test_transcription_services() {
  return TestTranscriptionServices{record_for_seconds, shared_client_transcriber(),
                                   build_vocab_prompt};
}

Result<std::string> test_transcription(const ApplicationHandle& app,
                                       const TestTranscriptionServices& services) {
  const AppConfig settings =
      app.state().config.with([](const AppConfig& config) { return config.clone(); });
  return test_transcription(settings, services);
}

}  // namespace vo

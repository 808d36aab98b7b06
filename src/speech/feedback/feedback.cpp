#include "speech/feedback/feedback.h"

#include <mutex>
#include <thread>
#include <utility>

#include "platform/system_clock.h"
#include "speech/feedback/ducking.h"
#include "speech/feedback/sounds_cues.h"
#include "speech/feedback/sounds_player.h"

namespace vo {
namespace {

constexpr char kNoOutput[] = "no audio output";
constexpr char kNoEndpoint[] = "no endpoint volume";

std::mutex services_lock;

// Created at first use and never freed, like the objects below: the detached cue player may
// still read them while the process exits.
FeedbackServices& installed_services() {
  // Calls made before anything is installed find no output and no endpoint, but a working clock.
  static auto* services = new FeedbackServices{nullptr, nullptr, std::make_shared<SystemClock>()};
  return *services;
}

// Returns a copy, so the lock is not held during a sleep or a device call, and the shared pointers
// keep the services alive for the caller if others are installed meanwhile.
FeedbackServices current_services() {
  std::lock_guard lock(services_lock);
  return installed_services();
}

// The process-wide objects below are built once; these stand-ins hand each call on to whatever
// is installed at that moment.
class InstalledClock final : public Clock {
 public:
  SteadyTime steady_now() const override { return current_services().clock->steady_now(); }
  UtcTime wall_now() const override { return current_services().clock->wall_now(); }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    // The temporary copy lives until the full expression ends, so the clock outlasts the sleep; a
    // newly installed clock serves only later calls.
    current_services().clock->sleep_for(duration);
  }
};

class InstalledEndpointVolume final : public EndpointVolume {
 public:
  Result<float> output_master_level() override {
    auto endpoint = current_services().endpoint_volume;
    if (!endpoint) return fail(kNoEndpoint);
    return endpoint->output_master_level();
  }
  Status set_output_master_level(float level) override {
    auto endpoint = current_services().endpoint_volume;
    if (!endpoint) return fail(kNoEndpoint);
    return endpoint->set_output_master_level(level);
  }
  Result<bool> input_muted() override {
    auto endpoint = current_services().endpoint_volume;
    if (!endpoint) return fail(kNoEndpoint);
    return endpoint->input_muted();
  }
};

// Only opening an output reaches the installed host; the input side answers as if there were no
// microphone.
class InstalledOutput final : public AudioHost {
 public:
  std::shared_ptr<AudioDevice> default_input_device() override { return nullptr; }
  Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() override {
    return std::vector<std::shared_ptr<AudioDevice>>{};
  }
  Result<std::unique_ptr<AudioOutputStream>> open_output_stream(
      OutputFillCallback fill, StreamErrorCallback on_error) override {
    auto output = current_services().output;
    if (!output) return fail(kNoOutput);
    return output->open_output_stream(std::move(fill), std::move(on_error));
  }
};

// Created at first use and never freed: detached threads may still use them at exit.
std::shared_ptr<const Clock> installed_clock() {
  static const auto* clock = new std::shared_ptr<const Clock>(std::make_shared<InstalledClock>());
  return *clock;
}

OutputDucking& ducking() {
  // Owned by a shared_ptr because schedule_output_ducking calls shared_from_this, which throws
  // when the object has no shared owner.
  static const auto* instance = new std::shared_ptr<OutputDucking>(std::make_shared<OutputDucking>(
      std::make_shared<InstalledEndpointVolume>(), installed_clock()));
  return **instance;
}

FeedbackCues& cues() {
  static const auto* instance = new std::shared_ptr<FeedbackCues>(std::make_shared<FeedbackCues>(
      installed_clock(), ducking().shared_from_this(),
      detached_cue_player(std::make_shared<InstalledOutput>(), installed_clock())));
  return **instance;
}

}  // namespace

void set_feedback_services(FeedbackServices services) {
  // Filled in before storing, so the installed clock is never null and InstalledClock can use it
  // unchecked.
  if (!services.clock) services.clock = std::make_shared<SystemClock>();
  std::lock_guard lock(services_lock);
  installed_services() = std::move(services);
}

void play_cue(CueKind kind) {
  cues().play_cue(kind);
}

CueSender cue_sender() {
  return cues().cue_sender();
}

void schedule_start_cue(bool enabled, std::uint64_t session_id,
                        std::shared_ptr<DictationView> view) {
  cues().schedule_start_cue(enabled, session_id, std::move(view));
}

void play_start_cue_later(std::uint64_t session_id, DictationView& view) {
  cues().play_start_cue_later(session_id, view);
}

void duck_output_volume() {
  ducking().duck_output_volume();
}

void restore_output_volume() {
  ducking().restore_output_volume();
}

void restore_output_volume_on_quit() {
  ducking().restore_output_volume_on_quit();
}

bool is_microphone_muted() {
  return ducking().is_microphone_muted();
}

void schedule_output_ducking(std::shared_ptr<DictationView> view) {
  ducking().schedule_output_ducking(std::move(view));
}

}  // namespace vo

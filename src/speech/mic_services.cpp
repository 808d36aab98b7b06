/*
 * Holds one process-wide set of services behind a mutex. `set_mic_services` replaces the whole set
 * and `mic_services` hands out a copy, so a later install reaches only those who fetch again. An
 * absent member gets its default before the set is stored.
 */
#include "speech/mic_services.h"

#include <mutex>
#include <thread>
#include <utility>

namespace vo {
namespace {

// Stands in until start-up installs the real host: no microphone, no output.
class NoAudioHost final : public AudioHost {
 public:
  std::shared_ptr<AudioDevice> default_input_device() override { return nullptr; }
  Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() override {
    return std::vector<std::shared_ptr<AudioDevice>>{};
  }
  Result<std::unique_ptr<AudioOutputStream>> open_output_stream(OutputFillCallback,
                                                                StreamErrorCallback) override {
    return fail("no audio output");
  }
};

class RealClock final : public Clock {
 public:
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
  UtcTime wall_now() const override { return utc_now(); }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    std::this_thread::sleep_for(duration);
  }
};

std::mutex services_lock;

// Built on first use, so a call during static initialisation still finds a complete set. Both
// callers hold `services_lock` while they use the reference.
MicServices& installed_services() {
  static MicServices services{std::make_shared<NoAudioHost>(), std::make_shared<RealClock>()};
  return services;
}

}  // namespace

void set_mic_services(MicServices services) {
  if (!services.host) services.host = std::make_shared<NoAudioHost>();
  if (!services.clock) services.clock = std::make_shared<RealClock>();
  std::lock_guard lock(services_lock);
  // The replaced host may be destroyed here, under the lock, so its destructor must not call back
  // into these functions.
  installed_services() = std::move(services);
}

MicServices mic_services() {
  std::lock_guard lock(services_lock);
  return installed_services();
}

}  // namespace vo

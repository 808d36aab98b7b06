#include "speech/capture/mic_services.h"

#include <mutex>
#include <thread>
#include <utility>

#include "platform/system_clock.h"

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

std::mutex services_lock;

// Never freed: detached tasks may still read it while the process exits.
MicServices& installed_services() {
  static auto* services =
      new MicServices{std::make_shared<NoAudioHost>(), std::make_shared<SystemClock>()};
  return *services;
}

}  // namespace

void set_mic_services(MicServices services) {
  if (!services.host) services.host = std::make_shared<NoAudioHost>();
  if (!services.clock) services.clock = std::make_shared<SystemClock>();
  std::lock_guard lock(services_lock);
  installed_services() = std::move(services);
}

MicServices mic_services() {
  std::lock_guard lock(services_lock);
  return installed_services();
}

}  // namespace vo

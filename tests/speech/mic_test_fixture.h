#pragma once
// A fixture that installs a scripted audio host and virtual time as the microphone's services,
// and leaves the process-wide microphone state clean afterwards.

#include <gtest/gtest.h>

#include "speech/capture/mic_preview.h"
#include "speech/capture/mic_services.h"
#include "speech/capture/recorder.h"
#include "support/scripted_audio_host.h"
#include "support/virtual_clock.h"

namespace vo::test {

class MicTest : public testing::Test {
 protected:
  void SetUp() override {
    mic_busy.store(false);
    set_mic_services({host, clock});
  }
  void TearDown() override {
    discard_recording(slot);
    stop_preview_stream();
    set_mic_services({});
    mic_busy.store(false);
  }

  std::shared_ptr<ScriptedAudioHost> host = std::make_shared<ScriptedAudioHost>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::optional<Recording> slot;
};

}  // namespace vo::test

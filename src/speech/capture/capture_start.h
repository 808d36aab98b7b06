#pragma once
// What the recorder and the level preview share when they open the microphone: the texts of a
// refused or failed start, the flags between the starting thread and the capture thread, and the
// bounded wait for the capture thread to report that its stream runs.

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>

#include "platform/audio_host.h"
#include "platform/clock.h"

namespace vo {

inline constexpr std::string_view kMicrophoneBusy = "Microphone is busy";
inline constexpr std::string_view kCouldNotOpen = "Could not open microphone";
inline constexpr std::string_view kDidNotStart = "Microphone did not start in time";

// How often a capture thread looks at `stop`; bounds how long a stop blocks.
inline constexpr std::chrono::milliseconds kCaptureStopPollInterval{20};

// Shared with the capture thread, which may outlive the caller's frame.
struct CaptureFlags {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
};

// The sample formats a capture stream is opened with.
inline bool is_captured_format(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

enum class CaptureStart { Started, Failed, TimedOut };

// Polls `flags` up to `polls` times, 5 ms apart on `clock`, until the capture thread reports that
// its stream started or failed.
inline CaptureStart await_capture_start(const CaptureFlags& flags, int polls, const Clock& clock) {
  for (int poll = 0; poll < polls; ++poll) {
    if (flags.failed->load()) return CaptureStart::Failed;
    if (flags.started->load()) return CaptureStart::Started;
    clock.sleep_for(std::chrono::milliseconds(5));
  }
  return CaptureStart::TimedOut;
}

}  // namespace vo

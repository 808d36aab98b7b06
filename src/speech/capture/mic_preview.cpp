/*
 * Runs a metering stream on its own thread and keeps a decaying peak level for readers to poll. A
 * start ends the previous preview, claims the microphone, spawns the thread and waits for its
 * flags; only a stream that runs is stored as the active preview. The data callback raises the
 * level, each read lowers it, and a stop joins the thread before it frees the microphone.
 */
#include "speech/capture/mic_preview.h"

#include <fmt/format.h>

#include <bit>
#include <mutex>
#include <optional>
#include <thread>

#include "common/log.h"
#include "common/threads.h"
#include "speech/capture/capture_start.h"
#include "speech/capture/mic_services.h"
#include "speech/capture/recorder.h"
#include "speech/capture/sample_convert.h"

namespace vo {

// All-zero bits are 0.0f, so the level reads as silence before the first preview.
std::atomic<std::uint32_t> preview_level{0};

namespace {

constexpr std::string_view kPreviewThreadName = "velmora-ondrel-mic-preview";

// 80 polls of 5 ms give the 400 ms limit.
constexpr int kStartPolls = 80;
// A stored 0.5 reads as 0.5, then 0.39, then about 0.30 while no louder buffer arrives.
constexpr float kDecayPerRead = 0.78f;

struct PreviewHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;
};

// Guards only the handle below; the level and the claim are atomics of their own.
std::mutex active_preview_lock;
std::optional<PreviewHandle> active_preview;

void store_level(float value) {
  preview_level.store(std::bit_cast<std::uint32_t>(value));
}

// Runs on the preview thread: holds the metering stream open until `stop`.
void run_preview(std::shared_ptr<AudioDevice> device, InputConfig config, CaptureFlags flags) {
  const SampleFormat format = config.sample_format;
  if (!is_captured_format(format)) {
    log_error("Unsupported preview format: {}", sample_format_name(format));
    flags.failed->store(true);
    return;
  }
  auto on_error = [](const std::string& description) {
    log_error("Velmora Ondrel mic preview error: {}", description);
  };
  auto stream = device->build_input_stream(config, format, raise_preview_level, on_error);
  if (!stream) {
    log_error("Failed to preview mic: {}", stream.error());
    flags.failed->store(true);
    return;
  }
  if (!(*stream)->start()) {
    flags.failed->store(true);
    return;
  }
  flags.started->store(true);
  while (!flags.stop->load()) std::this_thread::sleep_for(kCaptureStopPollInterval);
}

}  // namespace

void raise_preview_level(const CapturedSamples& samples) {
  const float peak = peak_level(samples);
  const float stored = std::min(peak, 1.0f);
  // A failed exchange reloads current_bits, so the loop compares again and never overwrites a
  // louder level. With 0.4 stored, a peak of 0.3 changes nothing and 1.7 stores 1.0.
  std::uint32_t current_bits = preview_level.load();
  while (std::bit_cast<float>(current_bits) < peak) {
    if (preview_level.compare_exchange_weak(current_bits, std::bit_cast<std::uint32_t>(stored))) {
      break;
    }
  }
}

float read_preview_level() {
  const float level = std::bit_cast<float>(preview_level.load());
  store_level(level * kDecayPerRead);
  return level;
}

Status start_preview_stream(std::string_view device_name) {
  // The old preview still holds mic_busy, so the claim below would fail without this stop.
  stop_preview_stream();
  const MicServices services = mic_services();
  auto input = claim_input_device(*services.host, device_name);
  if (!input) return fail(input.error());

  CaptureFlags flags;
  auto thread = spawn_named_thread(std::string(kPreviewThreadName),
                                   [device = input->device, config = input->config, flags] {
                                     run_preview(device, config, flags);
                                   });
  if (!thread) return release_input_claim(fmt::format("Mic preview thread: {}", thread.error()));

  const CaptureStart start = await_capture_start(flags, kStartPolls, *services.clock);
  if (start == CaptureStart::Started) {
    std::lock_guard lock(active_preview_lock);
    active_preview.emplace(PreviewHandle{flags.stop, std::move(*thread)});
    return ok();
  }
  // Joining before the claim is released ensures that the thread is done with the device when
  // another capture can claim it.
  flags.stop->store(true);
  thread->join();
  return release_input_claim(
      std::string(start == CaptureStart::Failed ? kCouldNotOpen : kDidNotStart));
}

void stop_preview_stream() {
  std::optional<PreviewHandle> handle;
  {
    std::lock_guard lock(active_preview_lock);
    // Taking the handle out under the lock lets the join run without it, and a second concurrent
    // stop finds nothing to join.
    handle.swap(active_preview);
  }
  if (handle) {
    handle->stop->store(true);
    if (handle->thread.joinable()) handle->thread.join();
    // Freed only when a preview was active; otherwise the claim may belong to a recording.
    mic_busy.store(false);
  }
  // Comes after the join, so that the ended stream's last buffers do not raise the level again.
  store_level(0.0f);
}

}  // namespace vo

/*
 * Records one take at a time into a shared buffer and hands it back resampled, optionally encoded
 * for upload. Starting claims the microphone through mic_busy, picks the device and spawns a
 * capture thread that builds, holds and releases the stream; the starter waits on the shared flags
 * and fills the slot only once the stream runs. The data callback appends mono samples under the
 * buffer's lock, which snapshots also take. Stopping and discarding both empty the slot, join the
 * thread and then free the microphone. The claim helpers serve the level preview as well.
 */
#include "speech/capture/recorder.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/threads.h"
#include "common/unicode.h"
#include "speech/capture/capture_start.h"
#include "speech/capture/sample_convert.h"
#include "speech/upload/upload_audio.h"

namespace vo {

std::atomic<bool> mic_busy{false};

namespace {

constexpr std::string_view kAlreadyRecording = "Already recording";
constexpr std::string_view kNoDefaultMicrophone = "No default microphone found";
constexpr std::string_view kNotRecording = "Not recording";
constexpr std::string_view kCaptureThreadName = "velmora-ondrel-mic";

// 120 polls of 5 ms give the 600 ms limit.
constexpr int kStartPolls = 120;

// Runs on the capture thread: holds the stream open until `stop`.
void run_capture(std::shared_ptr<AudioDevice> device, InputConfig config,
                 std::shared_ptr<SampleBuffer> buffer, CaptureFlags flags) {
  if (!is_captured_format(config.sample_format)) {
    log_error("Unsupported sample format: {}", sample_format_name(config.sample_format));
    // Raising the flag ends the starter's wait at its next poll instead of after the full 600 ms.
    flags.failed->store(true);
    return;
  }
  const std::uint16_t channels = config.channels;
  // The callback owns shares of the flag and the buffer, so both stay valid for as long as the
  // stream can call it.
  auto on_data = [stop = flags.stop, buffer, channels](const CapturedSamples& data) {
    // Buffers delivered after the stop request are dropped, so the take does not grow while the
    // thread winds down.
    if (stop->load()) return;
    std::vector<float> mono = to_mono_float(data, channels);
    // The conversion is done before locking, so a snapshot waits only for the append.
    std::lock_guard lock(buffer->lock);
    buffer->samples.insert(buffer->samples.end(), mono.begin(), mono.end());
  };
  auto on_error = [](const std::string& description) {
    log_error("Velmora Ondrel mic stream error: {}", description);
  };
  auto stream =
      device->build_input_stream(config, config.sample_format, std::move(on_data), on_error);
  if (!stream) {
    log_error("Failed to open mic: {}", stream.error());
    flags.failed->store(true);
    return;
  }
  if (auto started = (*stream)->start(); !started) {
    log_error("Mic start failed: {}", started.error());
    flags.failed->store(true);
    return;  // releases the stream
  }
  // From here the starter may return. The thread looks at the stop flag every 20 ms and releases
  // the stream when it leaves this function.
  flags.started->store(true);
  while (!flags.stop->load()) std::this_thread::sleep_for(kCaptureStopPollInterval);
}

void end_capture(Recording& recording) {
  recording.stop->store(true);
  // The join must come before the store to mic_busy: the next claim could otherwise open the
  // microphone while this stream is still up.
  if (recording.thread.joinable()) recording.thread.join();
  mic_busy.store(false);
}

std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Fractions are cut off, so 1999.9 ms gives 1999. A negative span, possible when the installed
  // clock is replaced during a take, becomes 0 instead of wrapping to a huge unsigned value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

Result<std::shared_ptr<AudioDevice>> pick_input_device(AudioHost& host,
                                                       std::string_view device_name) {
  // The default is needed in every case as the fallback, so the pick fails without one even when a
  // device is named.
  std::shared_ptr<AudioDevice> default_device = host.default_input_device();
  if (!default_device) return fail(std::string(kNoDefaultMicrophone));
  const std::string_view wanted = trim_white_space(device_name);
  if (wanted.empty()) return default_device;
  if (auto name = default_device->name(); name && *name == wanted) return default_device;
  if (auto devices = host.input_devices()) {
    for (auto& device : *devices) {
      if (auto name = device->name(); name && *name == wanted) return device;
    }
  }
  // A named device that is gone, or a device list that cannot be read, falls back to the default
  // without an error.
  return default_device;
}

Result<ClaimedInput> claim_input_device(AudioHost& host, std::string_view device_name) {
  bool expected = false;
  // The exchange tests and claims in one step, so of two simultaneous starts only one goes on. On
  // success the claim passes to the caller, who must release it on each later failure.
  if (!mic_busy.compare_exchange_strong(expected, true)) return fail(std::string(kMicrophoneBusy));
  auto device = pick_input_device(host, device_name);
  if (!device) return release_input_claim(device.error());
  auto config = (*device)->default_input_config();
  if (!config) return release_input_claim(fmt::format("Mic config error: {}", config.error()));
  return ClaimedInput{std::move(*device), *config};
}

// Returning std::unexpected lets callers with different result types release the claim and fail in
// one return statement.
std::unexpected<std::string> release_input_claim(std::string message) {
  mic_busy.store(false);
  return fail(std::move(message));
}

Status start_recording(std::optional<Recording>& slot, std::string_view device_name) {
  if (slot) return fail(std::string(kAlreadyRecording));
  // This copy keeps the host and clock alive for the whole start, even if others are installed
  // meanwhile.
  const MicServices services = mic_services();
  auto input = claim_input_device(*services.host, device_name);
  if (!input) return fail(input.error());

  auto buffer = std::make_shared<SampleBuffer>();
  CaptureFlags flags;
  auto thread = spawn_named_thread(std::string(kCaptureThreadName),
                                   [device = input->device, config = input->config, buffer, flags] {
                                     run_capture(device, config, buffer, flags);
                                   });
  if (!thread) return release_input_claim(fmt::format("Mic thread: {}", thread.error()));

  CaptureStart start = await_capture_start(flags, kStartPolls, *services.clock);
  // A stream that came up right at the end of the wait still counts.
  if (start == CaptureStart::TimedOut && flags.started->load()) start = CaptureStart::Started;
  if (start != CaptureStart::Started) {
    // The thread may still be opening the device after a timeout; it sees the flag once it reaches
    // its loop. The claim is let go only after it has ended.
    flags.stop->store(true);
    thread->join();
    return release_input_claim(
        std::string(start == CaptureStart::Failed ? kCouldNotOpen : kDidNotStart));
  }

  // The clock is read after the wait, so started_at can lie a few milliseconds after the first
  // captured sample.
  slot.emplace(Recording{services.clock->steady_now(), flags.stop, buffer, std::move(*thread),
                         input->config.sample_rate});
  return ok();
}

Result<RecordedAudio> stop_recording(std::optional<Recording>& slot, bool encode) {
  if (!slot) return fail(std::string(kNotRecording));
  Recording recording = std::move(*slot);
  // Moving from the value leaves the optional engaged, so this reset is what empties the slot. It
  // happens before encoding, so a failed encode still leaves the slot ready for a new take.
  slot.reset();

  const MicServices services = mic_services();
  RecordedAudio take;
  // Measured before end_capture, so the time spent joining the thread is not counted.
  take.duration_ms = whole_milliseconds(services.clock->steady_now() - recording.started_at);
  end_capture(recording);

  std::vector<float> captured;
  {
    std::lock_guard lock(recording.samples->lock);
    // Swapping takes the whole take without copying it.
    captured.swap(recording.samples->samples);
  }
  take.samples = resample_to_16k(captured, recording.sample_rate);
  // Without encoding, bytes stays empty and file_name and mime keep their defaults.
  if (!encode) return take;

  const auto encode_started = services.clock->steady_now();
  // The encoder gets the 16 kHz samples, not the captured ones, so its rate is kUploadRate.
  auto encoded = encode_upload_audio(take.samples, kUploadRate);
  if (!encoded) return fail(encoded.error());
  take.encode_ms = whole_milliseconds(services.clock->steady_now() - encode_started);
  take.bytes = std::move(encoded->bytes);
  take.file_name = std::move(encoded->file_name);
  take.mime = std::move(encoded->mime);
  log_info("Velmora Ondrel encode: {} samples → {} bytes ({:.1f}s)", take.samples.size(),
           take.bytes.size(), static_cast<double>(take.duration_ms) / 1000.0);
  return take;
}

void discard_recording(std::optional<Recording>& slot) {
  if (!slot) return;
  Recording recording = std::move(*slot);
  slot.reset();
  end_capture(recording);
}

std::optional<std::vector<float>> snapshot_samples(const std::optional<Recording>& slot,
                                                   std::uint64_t from, std::uint64_t to) {
  if (!slot) return std::nullopt;
  // Held through the copy, because an append by the callback can reallocate the vector.
  std::lock_guard lock(slot->samples->lock);
  const std::vector<float>& samples = slot->samples->samples;
  const std::uint64_t len = samples.size();
  // With 300 samples captured, the range 100 to 500 yields 200 samples, and a range from 300
  // yields an empty vector. That differs from nullopt, which means that no take is running.
  if (from >= len || from >= to) return std::vector<float>{};
  const std::uint64_t end = std::min(to, len);
  return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from),
                            samples.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace vo

#pragma once
// The microphone recorder: one take at a time, captured on a thread of its own as mono float
// samples at the device's rate, handed back resampled to 16 kHz mono 16-bit.
//
// The microphone is one resource for the process: `mic_busy` is held by a running recording and by
// the level preview, and a second capture fails with "Microphone is busy".
//
// A recorder slot is an optional `Recording`. The functions below do not lock it: the caller holds
// the slot's lock (`RecorderSlot::lock`) around every call, including the start's wait of up to
// 600 ms. The buffer's own lock is taken after the slot's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "speech/capture/mic_services.h"
#include "speech/upload/upload_audio.h"

namespace vo {

// Held by a running recording or by the level preview; taken by compare-and-swap from false to
// true, released by a store of false.
extern std::atomic<bool> mic_busy;

// The shared capture buffer: mono samples at the device's rate, appended by the data callback.
struct SampleBuffer {
  std::mutex lock;
  std::vector<float> samples;
};

// The live capture state of one take.
struct Recording {
  // When the capture thread had reported the stream running.
  std::chrono::steady_clock::time_point started_at;
  // Set to end the capture; read by the capture thread and the data callback.
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<SampleBuffer> samples;
  std::thread thread;  // the capture thread "velmora-ondrel-mic"
  std::uint32_t sample_rate = 0;
};

// The slot the dictation keeps its recording in (`AppState.recording`): empty means no recording.
struct RecorderSlot {
  std::mutex lock;
  std::optional<Recording> recording;
};

// A finished take.
struct RecordedAudio {
  std::vector<std::int16_t> samples;  // 16 kHz mono
  std::vector<std::uint8_t> bytes;    // upload encoding; empty when not encoded
  std::string file_name = "audio.mp3";
  std::string mime = "audio/mpeg";
  std::uint64_t duration_ms = 0;  // from `started_at` to the call of stop_recording
  std::uint64_t encode_ms = 0;
  std::uint32_t sample_rate = kUploadRate;
};

// One entry of the microphone list; `id` is what the `inputDevice` setting stores (empty for the
// automatic choice).
struct InputDevice {
  std::string id;
  std::string name;
  bool isDefault = false;

  bool operator==(const InputDevice&) const = default;
};

// The device a recording or preview of `device_name` opens: the device of exactly that name
// (after trimming white space), else the default device. Fails with "No default microphone found".
Result<std::shared_ptr<AudioDevice>> pick_input_device(AudioHost& host,
                                                       std::string_view device_name);

// The microphone claimed (`mic_busy`) with the device of `device_name` and its format, for a
// capture thread to open. Fails with "Microphone is busy", or with the device's or format's error
// after letting the claim go.
struct ClaimedInput {
  std::shared_ptr<AudioDevice> device;
  InputConfig config;
};
Result<ClaimedInput> claim_input_device(AudioHost& host, std::string_view device_name);

// Lets the claim go and fails with `message`.
std::unexpected<std::string> release_input_claim(std::string message);

// Opens the microphone and fills the empty slot; blocks up to 600 ms for the stream to run.
// Errors: "Already recording", "Microphone is busy", "No default microphone found",
// "Mic config error: {}", "Mic thread: {}", "Could not open microphone",
// "Microphone did not start in time".
Status start_recording(std::optional<Recording>& slot, std::string_view device_name);

// Ends the take in the slot (the slot is empty afterwards, also on failure) and returns it at
// 16 kHz; with `encode` also its upload bytes. Errors: "Not recording", and with `encode` the WAV
// errors when both encodings failed.
Result<RecordedAudio> stop_recording(std::optional<Recording>& slot, bool encode);

// Ends the take and drops it; nothing happens on an empty slot.
void discard_recording(std::optional<Recording>& slot);

// A copy of the samples [from, min(to, captured)) of the running take at the device's rate; empty
// when `from` is not below both; none when the slot is empty.
std::optional<std::vector<float>> snapshot_samples(const std::optional<Recording>& slot,
                                                   std::uint64_t from, std::uint64_t to);

// Linear interpolation to 16 kHz, then conversion to 16-bit (clamped to -1..1, times 32767,
// truncated).
std::vector<std::int16_t> resample_to_16k(std::span<const float> samples, std::uint32_t rate);

}  // namespace vo

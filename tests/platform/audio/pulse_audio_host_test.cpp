// The audio host against the PulseAudio test server: device names and rules, default
// configurations, bit-exact capture in small fragments, stream errors and playback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/audio/pulse_audio_host.h"
#include "support/pulse_test_devices.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::PulseTestMicrophone;

// Returns the first input device whose name equals the given one. A failed listing and a missing
// name both give nullptr, and a device whose name cannot be read is passed over, so callers assert
// on the pointer before using it.
std::shared_ptr<AudioDevice> find_device(AudioHost& host, const std::string& name) {
  auto devices = host.input_devices();
  if (!devices) return nullptr;
  for (auto& device : *devices) {
    if (auto n = device->name(); n && *n == name) return device;
  }
  return nullptr;
}

// Collects what a capture stream delivers, for a test thread to wait on.
template <typename T>
struct Collector {
  // Guards the three vectors below: the callbacks fill them while wait_for's predicate reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<T> samples;
  std::vector<std::size_t> fragment_sizes;
  std::vector<std::string> errors;

  // The returned callback keeps a plain pointer to this collector, so the collector has to outlive
  // the stream. The tests declare it before the stream, which is therefore destroyed first.
  InputDataCallback data_callback() {
    return [this](const CapturedSamples& data) {
      // T must match the sample format asked of the stream: std::get throws when the data holds
      // another sample type.
      auto span = std::get<std::span<const T>>(data);
      std::lock_guard lock(mutex);
      samples.insert(samples.end(), span.begin(), span.end());
      // One entry per delivery, so a test can judge how finely the audio was cut and not just what
      // it held.
      fragment_sizes.push_back(span.size());
      changed.notify_all();
    };
  }
  StreamErrorCallback error_callback() {
    return [this](const std::string& description) {
      std::lock_guard lock(mutex);
      errors.push_back(description);
      changed.notify_all();
    };
  }
  template <typename Predicate>
  bool wait_for(std::chrono::milliseconds timeout, Predicate predicate) {
    // The predicate runs with the mutex held, so it may read the vectors directly but must not
    // lock again. It is tested before the first wait, so data that came earlier counts, and on
    // timeout its last result is returned.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return predicate(*this); });
  }
};

// Gives the index of the first exact match, with std::string::npos standing for "not found"
// although these are vectors.
template <typename T>
std::size_t find_sequence(const std::vector<T>& haystack, const std::vector<T>& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

TEST(PulseAudioHost, ListsMicrophonesByDescriptionWithoutMonitors) {
  VO_REQUIRE_PULSE_SERVER();
  auto mic = PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  auto host = make_pulse_audio_host();
  auto devices = host->input_devices();
  ASSERT_TRUE(devices) << devices.error();
  std::vector<std::string> names;
  // An unreadable name becomes "?", so one bad device does not end the listing before the checks.
  for (auto& device : *devices) names.push_back(device->name().value_or("?"));
  EXPECT_NE(std::find(names.begin(), names.end(), mic->description()), names.end());
  // This test does not load Virtual_Microphone itself; the server must already offer it.
  EXPECT_NE(std::find(names.begin(), names.end(), "Virtual_Microphone"), names.end());
  for (const auto& name : names) {
    EXPECT_EQ(name.find("Monitor of"), std::string::npos) << name;
    EXPECT_NE(name, mic->source()) << "a server identifier instead of the description";
  }
}

TEST(PulseAudioHost, DefaultInputIsTheServersDefaultSource) {
  VO_REQUIRE_PULSE_SERVER();
  auto host = make_pulse_audio_host();
  auto device = host->default_input_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name().value_or(""), "Virtual_Microphone");
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->channels, 1);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->sample_format, SampleFormat::I16);
}

// Rate, channel count and format all differ from those expected of the default source (48000, 1,
// I16), so a fixed or default answer would fail here.
TEST(PulseAudioHost, DefaultConfigFollowsTheSource) {
  VO_REQUIRE_PULSE_SERVER();
  auto mic = PulseTestMicrophone::load(44100, 2, "float32le");
  ASSERT_TRUE(mic);
  auto host = make_pulse_audio_host();
  auto device = find_device(*host, mic->description());
  ASSERT_TRUE(device);
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 44100u);
  EXPECT_EQ(config->sample_format, SampleFormat::F32);
}

TEST(PulseAudioHost, CapturesFedSamplesExactlyInSmallFragments) {
  VO_REQUIRE_PULSE_SERVER();
  auto mic = PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  auto host = make_pulse_audio_host();
  auto device = find_device(*host, mic->description());
  ASSERT_TRUE(device);
  Collector<std::int16_t> collected;
  auto stream = device->build_input_stream({1, 48000, SampleFormat::I16}, SampleFormat::I16,
                                           collected.data_callback(), collected.error_callback());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  // A freshly loaded null sink may first run one long block before it follows the latency asked.
  ASSERT_TRUE(collected.wait_for(5s, [](auto& c) { return !c.samples.empty(); }));

  std::vector<std::int16_t> fed(9600);  // 200 ms of a ramp that never repeats
  // The ramp climbs by 3 from -14000 to 9599 * 3 - 14000 = 14797, which fits 16 bits. The
  // subtraction wraps in std::size_t for small i, and the cast brings back the negative value. As
  // no value occurs twice, a lost, repeated or scaled sample breaks the match.
  for (std::size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<std::int16_t>(i * 3 - 14000);
  ASSERT_TRUE(mic->play(fed));
  // The ramp may start anywhere in the capture, after whatever came first, so everything collected
  // so far is searched on each wake-up.
  ASSERT_TRUE(collected.wait_for(5s, [&](auto& c) {
    return find_sequence(c.samples, fed) != std::string::npos;
  })) << "the fed samples did not arrive unchanged";

  // The stream is still running, so its callbacks may still write. Being declared after the
  // stream, this lock is released before the stream is destroyed.
  std::lock_guard lock(collected.mutex);
  // Fragments of about 20 ms (960 samples), never the server's default of up to 2 s.
  const std::size_t largest =
      *std::max_element(collected.fragment_sizes.begin() + 1, collected.fragment_sizes.end());
  // The limit is 100 ms at 48000 Hz, five times the expected fragment. The first fragment is left
  // out because it may be the long block. A second one must exist, since the ramp was played only
  // after the first had arrived.
  EXPECT_LE(largest, 4800u);
  EXPECT_TRUE(collected.errors.empty());
}

TEST(PulseAudioHost, ReportsAStreamErrorWhenTheMicrophoneGoesAway) {
  VO_REQUIRE_PULSE_SERVER();
  auto mic = PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  auto host = make_pulse_audio_host();
  auto device = find_device(*host, mic->description());
  ASSERT_TRUE(device);
  Collector<float> collected;
  auto stream = device->build_input_stream({1, 48000, SampleFormat::F32}, SampleFormat::F32,
                                           collected.data_callback(), collected.error_callback());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  mic->unload();
  EXPECT_TRUE(collected.wait_for(5s, [](auto& c) { return !c.errors.empty(); }));
  stream->reset();  // releasing a failed stream is safe
}

TEST(PulseAudioHost, ConfigOfAVanishedDeviceFails) {
  VO_REQUIRE_PULSE_SERVER();
  auto mic = PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  auto host = make_pulse_audio_host();
  auto device = find_device(*host, mic->description());
  ASSERT_TRUE(device);
  // The device object was found while the microphone existed and now outlives it, so both calls
  // below must notice the loss themselves.
  mic->unload();
  auto config = device->default_input_config();
  ASSERT_FALSE(config);
  EXPECT_FALSE(config.error().empty());
  Collector<float> collected;
  // Building must already fail, without waiting for start().
  EXPECT_FALSE(device->build_input_stream({1, 48000, SampleFormat::F32}, SampleFormat::F32,
                                          collected.data_callback(), collected.error_callback()));
}

TEST(PulseAudioHost, PlaysToTheDefaultOutput) {
  VO_REQUIRE_PULSE_SERVER();
  // A speaker of this test's own: libpulse sends streams without a device to $PULSE_SINK.
  const std::string sink = test::unique_test_name("vo_test_speaker");
  auto module = test::run_command(
      "timeout 10 pactl load-module module-null-sink sink_name=" + sink + " rate=48000 channels=1");
  ASSERT_TRUE(module);
  ::setenv("PULSE_SINK", sink.c_str(), 1);
  // The host and its stream are created after PULSE_SINK is set, so that the stream goes to this
  // test's sink.
  auto host = make_pulse_audio_host();
  // Kept outside the callback so the sine runs on smoothly from one buffer to the next; it must
  // live as long as the output does.
  double phase = 0.0;
  auto output = host->open_output_stream(
      [&phase](std::span<float> out) {
        for (float& s : out) {
          s = static_cast<float>(0.5 * std::sin(phase));
          phase += 2.0 * M_PI * 440.0 / kOutputSampleRate;
        }
      },
      nullptr);
  ASSERT_TRUE(output) << output.error();
  ASSERT_TRUE((*output)->start());
  // A fresh null sink may run one block of up to 2 s before its monitor delivers.
  auto recorded = test::run_command(
      "timeout 4 parec --raw --format=float32le --rate=48000 "
      "--channels=1 --latency-msec=20 --device=" +
      sink + ".monitor; true");
  output->reset();
  // pactl prints the index of the loaded module, and std::stoi drops the line end after it.
  // Unloading comes before the remaining assertions, so their failure does not leave the sink on
  // the server.
  test::run_command("timeout 10 pactl unload-module " + std::to_string(std::stoi(*module)));
  // The timeout cuts parec off after 4 s, and the trailing "true" gives the shell command a zero
  // exit status all the same.
  ASSERT_TRUE(recorded);
  const auto* samples = reinterpret_cast<const float*>(recorded->data());
  const std::size_t count = recorded->size() / sizeof(float);
  float peak = 0.0f;
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  // At least 100 ms must have been recorded, which leaves room for the long first block within the
  // 4 s.
  EXPECT_GT(count, 4800u);
  // The peak matches the sine's amplitude of 0.5, so the sound arrived neither silent nor
  // rescaled.
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

}  // namespace
}  // namespace vo

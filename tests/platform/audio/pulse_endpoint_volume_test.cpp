// The endpoint volume against the PulseAudio test server, on sinks and sources of each test's own:
// the master level as the loudest channel, setting it by scaling, the mute switch, and devices
// that are missing or are no microphone.

#include "platform/linux/audio/pulse_endpoint_volume.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/pulse_test_devices.h"
#include "support/pulse_test_speaker.h"

namespace vo {
namespace {

using test::PulseTestSpeaker;

constexpr float kNorm = 65536.0f;
// The shared test server can be slow to answer while many tests run at once.
constexpr std::chrono::milliseconds kPatientTimeLimit{10'000};

std::shared_ptr<EndpointVolume> volume_of(const std::string& sink,
                                          const std::string& source = "vo_no_such_source") {
  return make_pulse_endpoint_volume(sink, source, "Velmora Ondrel", kPatientTimeLimit);
}

TEST(PulseEndpointVolume, LevelIsTheLoudestChannelOverTheNominalVolume) {
  VO_REQUIRE_PULSE_SERVER();
  auto speaker = PulseTestSpeaker::load(2);
  ASSERT_TRUE(speaker);
  ASSERT_TRUE(speaker->set_channel_volumes({20000, 40000}));
  auto level = volume_of(speaker->sink())->output_master_level();
  ASSERT_TRUE(level) << level.error();
  EXPECT_EQ(*level, 40000 / kNorm);

  ASSERT_TRUE(speaker->set_channel_volumes({98304}));  // amplified to 150 %
  level = volume_of(speaker->sink())->output_master_level();
  ASSERT_TRUE(level) << level.error();
  EXPECT_EQ(*level, 1.5f);
}

TEST(PulseEndpointVolume, SettingTheLevelKeepsTheBalance) {
  VO_REQUIRE_PULSE_SERVER();
  auto speaker = PulseTestSpeaker::load(2);
  ASSERT_TRUE(speaker);
  ASSERT_TRUE(speaker->set_channel_volumes({40000, 20000}));
  auto volume = volume_of(speaker->sink());
  ASSERT_TRUE(volume->set_output_master_level(0.12f));
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{7864, 3932}));
  ASSERT_TRUE(volume->set_output_master_level(40000 / kNorm));
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{40000, 20000}));
  ASSERT_TRUE(volume->set_output_master_level(-1.0f));
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{0, 0}));
  // From silence every channel takes the level.
  ASSERT_TRUE(volume->set_output_master_level(0.5f));
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{32768, 32768}));
}

TEST(PulseEndpointVolume, ReadsTheMicrophonesMuteSwitch) {
  VO_REQUIRE_PULSE_SERVER();
  auto mic = test::PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  auto volume = volume_of(mic->sink(), mic->source());
  auto muted = volume->input_muted();
  ASSERT_TRUE(muted) << muted.error();
  EXPECT_FALSE(*muted);
  ASSERT_TRUE(test::run_command("timeout 10 pactl set-source-mute " + mic->source() + " 1"));
  muted = volume->input_muted();
  ASSERT_TRUE(muted) << muted.error();
  EXPECT_TRUE(*muted);
}

TEST(PulseEndpointVolume, MissingDevicesAndMonitorsFail) {
  VO_REQUIRE_PULSE_SERVER();
  auto missing = volume_of("vo_no_such_sink", "vo_no_such_source");
  EXPECT_FALSE(missing->output_master_level());
  EXPECT_FALSE(missing->set_output_master_level(0.5f));
  EXPECT_FALSE(missing->input_muted());

  // The monitor of an output is no microphone.
  auto speaker = PulseTestSpeaker::load(1);
  ASSERT_TRUE(speaker);
  EXPECT_FALSE(volume_of(speaker->sink(), speaker->monitor())->input_muted());
}

TEST(PulseEndpointVolume, DefaultDevicesAreTheServersDefaults) {
  VO_REQUIRE_PULSE_SERVER();
  // Only read: other tests share the server's default devices.
  auto volume = make_pulse_endpoint_volume(std::string(kDefaultEndpointDevice),
                                           std::string(kDefaultEndpointDevice), "Velmora Ondrel",
                                           kPatientTimeLimit);
  auto level = volume->output_master_level();
  ASSERT_TRUE(level) << level.error();
  const auto raw = PulseTestSpeaker::sink_volumes("@DEFAULT_SINK@");
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(*level, static_cast<float>(*std::max_element(raw.begin(), raw.end())) / kNorm);
  auto muted = volume->input_muted();
  ASSERT_TRUE(muted) << muted.error();
  auto pactl = test::run_command("timeout 10 pactl get-source-mute @DEFAULT_SOURCE@");
  ASSERT_TRUE(pactl);
  EXPECT_EQ(*muted, pactl->find("yes") != std::string::npos);
}

}  // namespace
}  // namespace vo

// The microphone list: the automatic entry, the default device, then each other device once.

#include <gtest/gtest.h>

#include "speech/capture/input_devices.h"
#include "support/scripted_audio_host.h"

namespace vo {

// Runs the device listing on a scripted host and compares the complete result, so order, ids,
// labels and default flags are checked together. The last test feeds a hand-made list to the JSON
// writer instead. Google Test finds this printer through the argument's namespace, so it has to
// stay outside the unnamed one for failed comparisons to show readable entries.
void PrintTo(const InputDevice& d, std::ostream* os) {
  *os << "{" << d.id << ", " << d.name << ", " << d.isDefault << "}";
}

namespace {

TEST(EnumerateInputDevices, DefaultFirstThenEachNameOnce) {
  test::ScriptedAudioHost host;
  host.add("Mic A", {}, true);
  host.add("USB Mic");
  host.add("USB Mic");
  host.add("  ");
  // An unreadable name drops this device and nothing else: "usb mic", added later, is still
  // listed.
  host.add("Broken")->name_error = "gone";
  host.add("");
  host.add("usb mic");  // names compare case-sensitively
  // The flag marks the automatic entry, whose id is empty; "Mic A" is the default device and still
  // carries false.
  EXPECT_EQ(enumerate_input_devices(host),
            (std::vector<InputDevice>{{"", "Auto-detect (Mic A)", true},
                                      {"Mic A", "Mic A", false},
                                      {"USB Mic", "USB Mic", false},
                                      {"usb mic", "usb mic", false}}));
}

TEST(EnumerateInputDevices, DefaultNotInTheListStillComesSecond) {
  test::ScriptedAudioHost host;
  // Set directly instead of through add, so the host has a default that its device list does not
  // contain.
  host.default_device = std::make_shared<test::ScriptedDevice>("Headset");
  host.add("Webcam");
  host.add(" Spaced ");  // kept untrimmed
  EXPECT_EQ(enumerate_input_devices(host),
            (std::vector<InputDevice>{{"", "Auto-detect (Headset)", true},
                                      {"Headset", "Headset", false},
                                      {"Webcam", "Webcam", false},
                                      {" Spaced ", " Spaced ", false}}));
}

TEST(EnumerateInputDevices, WithoutDefault) {
  test::ScriptedAudioHost host;
  host.add("Webcam");
  EXPECT_EQ(enumerate_input_devices(host),
            (std::vector<InputDevice>{{"", "Auto-detect", true}, {"Webcam", "Webcam", false}}));
}

TEST(EnumerateInputDevices, DefaultWhoseNameFailsCountsAsNone) {
  test::ScriptedAudioHost host;
  // With no readable name the default gives neither a label in brackets nor a second entry.
  host.add("Odd", {}, true)->name_error = "no name";
  host.add("Webcam");
  EXPECT_EQ(enumerate_input_devices(host),
            (std::vector<InputDevice>{{"", "Auto-detect", true}, {"Webcam", "Webcam", false}}));
}

TEST(EnumerateInputDevices, ListFailureKeepsAutomaticAndDefault) {
  test::ScriptedAudioHost host;
  host.add("Mic A", {}, true);
  // Listing and asking for the default are separate calls, so one can fail while the other still
  // supplies two entries.
  host.list_error = "server gone";
  EXPECT_EQ(
      enumerate_input_devices(host),
      (std::vector<InputDevice>{{"", "Auto-detect (Mic A)", true}, {"Mic A", "Mic A", false}}));
}

TEST(EnumerateInputDevices, JsonKeysInOrder) {
  const std::vector<InputDevice> list{{"", "Auto-detect (Mic \"A\")", true},
                                      {"Mic \"A\"", "Mic \"A\"", false}};
  // Quotes inside ids and names must come out with a backslash, or the text would stop being valid
  // JSON.
  EXPECT_EQ(input_devices_json(list),
            "[{\"id\":\"\",\"name\":\"Auto-detect (Mic \\\"A\\\")\",\"isDefault\":true},"
            "{\"id\":\"Mic \\\"A\\\"\",\"name\":\"Mic \\\"A\\\"\",\"isDefault\":false}]");
}

}  // namespace
}  // namespace vo

#pragma once
// The microphone list offered to the user: an automatic entry first, then the default device,
// then every other capturing device once, in the host's order.

#include <string>
#include <vector>

#include "speech/capture/recorder.h"

namespace vo {

// Never fails: devices whose name cannot be read, blank names and repeated names are left out.
std::vector<InputDevice> enumerate_input_devices(AudioHost& host);
std::vector<InputDevice> enumerate_input_devices();  // on the installed host

// The compact JSON array of the list, each entry {"id","name","isDefault"} in this order.
std::string input_devices_json(const std::vector<InputDevice>& devices);

}  // namespace vo

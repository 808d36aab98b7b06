/*
 * Builds the list of selectable microphones from the audio host and turns it into JSON. With
 * default B and host devices A, B, C the list is "Auto-detect (B)", B, A, C.
 */
#include "speech/capture/input_devices.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "common/unicode.h"

namespace vo {

namespace {
constexpr std::string_view kAutoDetect = "Auto-detect";
constexpr std::string_view kAutoDetectNamed = "Auto-detect ({})";
}  // namespace

std::vector<InputDevice> enumerate_input_devices(AudioHost& host) {
  std::string default_name;
  if (auto device = host.default_input_device()) {
    if (auto name = device->name()) default_name = std::move(*name);
  }

  std::vector<InputDevice> list;
  // The empty id makes pick_input_device choose the default device; only this entry has isDefault
  // set.
  list.push_back({"",
                  default_name.empty() ? std::string(kAutoDetect)
                                       : fmt::format(kAutoDetectNamed, default_name),
                  true});
  // Seeding the set with the default's name keeps the loop from listing it; it is inserted at
  // index 1 afterwards, even when the host's list fails.
  std::set<std::string> seen{default_name};
  if (auto devices = host.input_devices()) {
    for (const auto& device : *devices) {
      auto name = device->name();
      if (!name || trim_white_space(*name).empty() || seen.contains(*name)) continue;
      seen.insert(*name);
      list.push_back({*name, *name, false});
    }
  }
  if (!default_name.empty()) {
    list.insert(list.begin() + 1, InputDevice{default_name, default_name, false});
  }
  return list;
}

std::vector<InputDevice> enumerate_input_devices() {
  return enumerate_input_devices(*mic_services().host);
}

std::string input_devices_json(const std::vector<InputDevice>& devices) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& device : devices) {
    array.push_back({{"id", device.id}, {"name", device.name}, {"isDefault", device.isDefault}});
  }
  // With the replace handler, a device name that is not valid UTF-8 gets replacement characters
  // instead of making dump throw.
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vo

#include "platform/linux/process/process_environment.h"

#include <cstdlib>

namespace vo {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  // getenv is safe to call from several threads as long as nobody changes the environment,
  // which this program never does after start-up.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace vo

#pragma once
// Environment variables as the settings read them: a variable counts as set only when it exists
// and its value is valid UTF-8; any other value is treated exactly like an absent variable.

#include <optional>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "platform/environment.h"

namespace vo {

inline std::optional<std::string> environment_text(const Environment& environment,
                                                   std::string_view name) {
  auto value = environment.get(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace vo

#pragma once
// Fallible work returns its value or an English message meant for the user. The message travels
// unchanged to a command reply, the status pill or a toast.

#include <expected>
#include <string>
#include <utility>

namespace vo {

template <typename T>
using Result = std::expected<T, std::string>;

// A fallible operation without a value.
using Status = Result<void>;

// The error side of a Result: `return fail("Microphone is busy");`
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

inline Status ok() {
  return {};
}

}  // namespace vo

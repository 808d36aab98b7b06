#pragma once
// Random (version 4) UUIDs, in the two written forms the program uses: the lowercase hyphenated
// 36-character form and the 32 lowercase hexadecimal digits without hyphens.

#include <array>
#include <cstdint>
#include <string>

namespace vo {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // "3364504a-dbcc-4d2a-9223-b557f6788676"
  std::string hyphenated() const;
  // "3364504adbcc4d2a9223b557f6788676"
  std::string simple() const;
};

// A new UUID from the system's random source (version 4, RFC 4122 variant).
Uuid new_uuid_v4();

}  // namespace vo

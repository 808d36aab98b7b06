/*
 * Draws random UUIDs from libuuid and writes their 16 bytes as lowercase hex, with one routine
 * serving both written forms.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace vo {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex_text(const std::array<std::uint8_t, 16>& bytes, bool hyphens) {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which groups the digits 8-4-4-4-12: 32 digits and 4
    // hyphens.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) text.push_back('-');
    text.push_back(kHexDigits[bytes[i] >> 4]);
    text.push_back(kHexDigits[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace

std::string Uuid::hyphenated() const {
  return hex_text(bytes, true);
}

std::string Uuid::simple() const {
  return hex_text(bytes, false);
}

Uuid new_uuid_v4() {
  // uuid_generate_random always makes version 4; plain uuid_generate may fall back to a
  // time-based UUID.
  uuid_t raw;
  uuid_generate_random(raw);
  Uuid id;
  std::memcpy(id.bytes.data(), raw, id.bytes.size());
  return id;
}

}  // namespace vo

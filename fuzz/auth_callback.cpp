// The sign-in link parser on any text. A callback it finds has a code and challenge of valid
// UTF-8 within the length limit, and the canonical link written from them reads back as the
// same callback; the scheme's letter case changes nothing.

#include <fmt/format.h>

#include <cctype>

#include "account/account.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "fuzz_support.h"

namespace {

using vo::fuzz::check;

constexpr std::string_view kScheme = "velmora-ondrel:";

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view link = vo::fuzz::as_text(data, size);
  const std::optional<vo::AuthCallback> callback = vo::parse_auth_callback(link);

  if (vo::equals_ignore_ascii_case(link.substr(0, kScheme.size()), kScheme)) {
    std::string shouted(link);
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
      shouted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouted[i])));
    }
    check(vo::parse_auth_callback(shouted) == callback, "the scheme's case changes nothing");
  }
  if (!callback) return 0;

  for (const std::string& value : {callback->code, callback->challenge}) {
    check(vo::is_valid_utf8(value), "a callback's values are valid UTF-8");
    check(value.size() <= vo::kMaxCallbackValueBytes, "a callback's values are within the limit");
  }
  const std::string canonical =
      fmt::format("velmora-ondrel://auth/callback?code={}&challenge={}",
                  percent_encoded(callback->code), percent_encoded(callback->challenge));
  check(vo::parse_auth_callback(canonical) == callback, "the canonical link reads back");
  return 0;
}

#include "account/service_address.h"

#include <algorithm>
#include <charconv>

#include "account/account.h"
#include "common/unicode.h"
#include "settings/environment_text.h"

namespace vo {
namespace {

constexpr std::string_view kNotHttpsLoginAddress = "the sign-in address is not an https address";

bool is_loopback_ipv4(std::string_view host) {
  int values[4] = {};
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = std::min(host.find('.'), host.size());
    const std::string_view digits = host.substr(0, dot);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), values[part]);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        values[part] < 0 || values[part] > 255) {
      return false;
    }
    // A browser and libcurl read a part with a leading zero as octal: "0127" is 87.
    if (digits.size() > 1 && digits.front() == '0') return false;
    const bool last = part == 3;
    if (last != (dot == host.size())) return false;
    host.remove_prefix(last ? dot : dot + 1);
  }
  return values[0] == 127;
}

// The host of an http:// address, without brackets, port or user information. A backslash ends
// the authority as a browser reads it, so it ends it here too.
std::string_view http_host(std::string_view address) {
  std::string_view rest = address.substr(std::string_view("http://").size());
  rest = rest.substr(0, std::min(rest.find_first_of("/?#\\"), rest.size()));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  if (rest.starts_with('[')) return rest.substr(1, std::min(rest.find(']'), rest.size()) - 1);
  return rest.substr(0, std::min(rest.find(':'), rest.size()));
}

bool is_loopback_http_address(std::string_view address) {
  if (!starts_with_ignore_ascii_case(address, "http://")) return false;
  const std::string_view host = http_host(address);
  return equals_ignore_ascii_case(host, "localhost") || host == "::1" || is_loopback_ipv4(host);
}

}  // namespace

std::string account_api_base_from(const Environment& environment) {
  std::string base;
  const std::optional<std::string> value = environment_text(environment, kAccountApiUrlVariable);
  if (value && !trim_white_space(*value).empty()) {
    base = *value;
  } else {
    base = kDefaultAccountApiBase;
  }
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::string account_api_base() {
  return account_api_base_from(*account_services().environment);
}

Status check_login_address(std::string_view login_url, std::string_view base_address) {
  // A space or a control character has no place in an address; the opener takes it whole.
  for (char c : login_url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return fail(std::string(kNotHttpsLoginAddress));
  }
  if (starts_with_ignore_ascii_case(login_url, "https://") && login_url.size() > 8) return ok();
  // http only on this machine: the page's own host must be loopback, and so must the service's.
  if (is_loopback_http_address(login_url) && is_loopback_http_address(base_address)) return ok();
  return fail(std::string(kNotHttpsLoginAddress));
}

}  // namespace vo

#pragma once
// The part of the WHATWG URL Standard that deep links need: parsing an absolute URL of a scheme
// that is not one of the standard's special schemes (http, https, ws, wss, ftp, file), and the
// application/x-www-form-urlencoded reading of its query. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo {

struct DeepLinkUrl {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // nothing: no authority at all; an empty host is ""
  std::optional<std::uint16_t> port;
  std::string path;                  // as the standard's pathname getter gives it
  std::optional<std::string> query;  // after "?", up to any "#"
};

// Parses the text as the standard's basic URL parser does without a base URL. Nothing when it
// does not parse, and also for the special schemes, whose rules this does not follow.
std::optional<DeepLinkUrl> parse_deep_link_url(std::string_view text);

// Name and value pairs in order: pairs separated by "&" (empty ones skipped), split at the first
// "=", "+" read as a space, percent escapes decoded, malformed UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

}  // namespace vo

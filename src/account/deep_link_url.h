#pragma once
// The part of the WHATWG URL Standard that deep links need: parsing an absolute URL of a scheme
// that is not one of the standard's special schemes (http, https, ws, wss, ftp, file); its query
// is read by parse_form_urlencoded (common/form_encoding.h). Pure functions, any thread.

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

}  // namespace vo

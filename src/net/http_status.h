#pragma once
// Status codes as users read them. HTTP/2 replies carry no reason phrase, so the phrases come
// from a table of our own instead of the status line.

#include <optional>
#include <string>
#include <string_view>

namespace vo {

// The standard reason phrase of a status code ("Internal Server Error" for 500); empty for a
// code without one.
std::optional<std::string_view> http_reason_phrase(int status);

// The code and its phrase separated by a blank ("500 Internal Server Error"); a code without a
// standard phrase shows "<unknown status code>" in its place.
std::string http_status_text(int status);

}  // namespace vo
